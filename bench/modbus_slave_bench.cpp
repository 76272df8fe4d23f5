// Modbus slave throughput and latency.
//
// Part 1: Modbus TCP. 1 and 20 concurrent clients, each sending one request
// at a time, all reading the same 100 general-purpose registers (41000-41099,
// protocol address 999, unit 1): against the service's TcpServer with its
// session handler, and in the same run against a reference server written on
// libmodbus (one select loop over every connection, modbus_receive and
// modbus_reply on a mapping) answering the same request. Requests per second
// and the p50 and p99 round trip.
//
// Part 2: the gateway. One Modbus TCP client reading 10 registers of slave 5,
// which the session forwards to the RS-485 bus (a pseudo-terminal with a
// libmodbus RTU slave on its other end) with MB_IP_DELAY 1; beside it a
// libmodbus RTU master reading the same registers from the same slave
// directly, once without any wait and once waiting before each request what
// the bus driver waits (MB_IP_DELAY, but at least the 3.5 character times
// that end a frame). A pseudo-terminal moves bytes at once whatever the baud
// rate, so these are the software's figures, not the line's.
//
// Usage: modbus_slave_bench [seconds per run, default 2]
#include <arpa/inet.h>
#include <modbus/modbus.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/select.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

#include "app/device_config.h"
#include "modbus_slave/local_register_map.h"
#include "modbus_slave/modbus_tcp_session.h"
#include "runtime/device_path.h"
#include "runtime/logger.h"
#include "runtime/tcp_server.h"
#include "runtime/timer.h"
#include "tags/modbus_rs485_driver.h"
#include "tags/serial_bus.h"
#include "tags/serial_port.h"
#include "tools/libmodbus_peer.h"
#include "tools/pty_link.h"

namespace {

// Holding register numbers start at 40001 for protocol address 0, so 41000 becomes 41000 - 40001 =
// 999.
constexpr int kGeneralPurposeAddress = 999;  // 41000
constexpr int kRegisterCount = 100;
constexpr int kGatewayRegisterCount = 10;
// Differs from the rtu_address of 1 set in BenchGateway, so a request for this unit is meant for
// the bus and not for the local registers.
constexpr int kBusSlave = 5;
constexpr uint32_t kGatewayDelayMs = 1;
constexpr int kLineBaud = 115200;

// Monotonic, so a change of the wall clock cannot bend a round trip or move the end time. The
// seconds are widened to 64 bits before the multiplication.
int64_t NowUs() {
  timespec now;
  clock_gettime(CLOCK_MONOTONIC, &now);
  return static_cast<int64_t>(now.tv_sec) * 1000000 + now.tv_nsec / 1000;
}

// A read of `count` holding registers at `address` for `unit`, MBAP framed.
std::vector<uint8_t> ReadRequest(uint8_t unit, int address, int count) {
  // The length field is 6: unit, function, two address bytes and two count bytes. Address 999 is
  // 0x03E7 and goes out as 3, 0xE7. The count's high byte is fixed at 0, so count must stay below
  // 256. The transaction id is 1 in each request, which is enough because a client has only one
  // request outstanding.
  return {0,
          1,
          0,
          0,
          0,
          6,
          unit,
          3,
          static_cast<uint8_t>(address >> 8),
          static_cast<uint8_t>(address),
          0,
          static_cast<uint8_t>(count)};
}

// The rate and both percentiles stay 0 when no round trip completed; failures is filled in even
// then.
struct Figures {
  double requests_per_second = 0;
  double p50_us = 0;
  double p99_us = 0;
  int64_t failures = 0;
};

// TCP may deliver a reply in pieces, so this loops until count bytes have arrived. It returns
// false when the peer closes the connection (recv gives 0) or on an error, and the buffer may then
// be partly filled.
bool ReceiveAll(int fd, uint8_t* buffer, size_t count) {
  size_t done = 0;
  while (done < count) {
    const ssize_t got = recv(fd, buffer + done, count - done, 0);
    if (got <= 0) return false;
    done += static_cast<size_t>(got);
  }
  return true;
}

// One client: requests one after the other until the end time; appends the
// round trips in microseconds.
void RunClient(uint16_t port, const std::vector<uint8_t>& request, size_t reply_length,
               int64_t end_us, std::vector<int64_t>* round_trips, int64_t* failures) {
  const int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(port);
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  const int on = 1;
  // Keeps the kernel from holding back small segments, which would add its own delay to the
  // measured round trips.
  setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &on, sizeof(on));
  if (connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof(address)) != 0) {
    ++*failures;
    close(fd);
    return;
  }
  std::vector<uint8_t> reply(reply_length);
  // The end time is checked only before a send, so a request already under way finishes and is
  // counted even if it runs past end_us.
  while (NowUs() < end_us) {
    const int64_t start = NowUs();
    // A failed send or an incomplete reply ends this client: the position in the byte stream is no
    // longer known, so a later reply could not be matched to its request.
    if (send(fd, request.data(), request.size(), MSG_NOSIGNAL) !=
            static_cast<ssize_t>(request.size()) ||
        !ReceiveAll(fd, reply.data(), reply.size())) {
      ++*failures;
      break;
    }
    round_trips->push_back(NowUs() - start);
    // Byte 7 follows the seven-byte MBAP header and holds the function code, which a normal answer
    // echoes as 3; an exception answer sets its top bit. The round trip is already recorded at
    // this point, so it stays in the rate and percentiles as well.
    if (reply[7] != 3) ++*failures;
  }
  close(fd);
}

// Runs one thread per client and merges their results after the joins. Each thread writes only to
// its own vector and counter, so no lock is needed; both outer vectors get their full size first,
// because growing them would invalidate the pointers handed to the threads. The shared end time is
// fixed before the threads start, so connecting counts as part of the run.
Figures RunClients(uint16_t port, int clients, double seconds, const std::vector<uint8_t>& request,
                   size_t reply_length) {
  std::vector<std::vector<int64_t>> round_trips(static_cast<size_t>(clients));
  std::vector<int64_t> failures(static_cast<size_t>(clients), 0);
  const int64_t end_us = NowUs() + static_cast<int64_t>(seconds * 1e6);
  std::vector<std::thread> threads;
  for (int i = 0; i < clients; ++i) {
    threads.emplace_back(RunClient, port, std::cref(request), reply_length, end_us,
                         &round_trips[static_cast<size_t>(i)], &failures[static_cast<size_t>(i)]);
  }
  for (std::thread& thread : threads) thread.join();
  std::vector<int64_t> all;
  Figures figures;
  for (int i = 0; i < clients; ++i) {
    all.insert(all.end(), round_trips[static_cast<size_t>(i)].begin(),
               round_trips[static_cast<size_t>(i)].end());
    figures.failures += failures[static_cast<size_t>(i)];
  }
  // The percentile lookups below index into the vector and need at least one sample.
  if (all.empty()) return figures;
  std::sort(all.begin(), all.end());
  figures.requests_per_second = static_cast<double>(all.size()) / seconds;
  // Percentiles are picked by index from the sorted samples: with 1000 of them, p50 is element 500
  // and p99 element 990. Both indexes stay below the size for any non-empty vector.
  figures.p50_us = static_cast<double>(all[all.size() / 2]);
  figures.p99_us = static_cast<double>(all[all.size() * 99 / 100]);
  return figures;
}

// The reference: libmodbus serving every connection from one select loop.
class ReferenceServer {
 public:
  // Port 0 lets the kernel choose a free port, which getsockname then reads back for port(). Any
  // failed step returns early with the thread not started and the port still 0. The thread starts
  // last, so Serve sees the context, mapping and listener complete.
  ReferenceServer() {
    context_ = modbus_new_tcp("127.0.0.1", 0);
    // Registers are mapped from address 0, so the size must reach the end of the block: 999 + 100
    // = 1099 entries, the last at address 1098.
    mapping_ = modbus_mapping_new(0, 0, kGeneralPurposeAddress + kRegisterCount, 0);
    if (context_ == nullptr || mapping_ == nullptr) return;
    for (int i = 0; i < kRegisterCount; ++i) {
      mapping_->tab_registers[kGeneralPurposeAddress + i] = static_cast<uint16_t>(i);
    }
    listener_ = modbus_tcp_listen(context_, 32);
    if (listener_ < 0) return;
    sockaddr_in bound{};
    socklen_t size = sizeof(bound);
    getsockname(listener_, reinterpret_cast<sockaddr*>(&bound), &size);
    port_ = ntohs(bound.sin_port);
    thread_ = std::thread([this] { Serve(); });
  }
  // The thread is joined before anything is released, because Serve uses the listener, the mapping
  // and the context until it returns. It notices the flag after at most one select timeout when
  // idle.
  ~ReferenceServer() {
    stop_.store(true);
    if (thread_.joinable()) thread_.join();
    if (listener_ >= 0) close(listener_);
    if (mapping_ != nullptr) modbus_mapping_free(mapping_);
    if (context_ != nullptr) modbus_free(context_);
  }
  uint16_t port() const { return port_; }

 private:
  void Serve() {
    std::vector<int> clients;
    uint8_t query[MODBUS_TCP_MAX_ADU_LENGTH];
    while (!stop_.load()) {
      // select overwrites the set with the ready descriptors, so it is rebuilt from the listener
      // and client list in each round.
      fd_set readable;
      FD_ZERO(&readable);
      FD_SET(listener_, &readable);
      int highest = listener_;
      for (int fd : clients) {
        FD_SET(fd, &readable);
        highest = std::max(highest, fd);
      }
      // Bounds the wait to 100 ms so that the loop gets to check stop_ without traffic.
      timeval tick = {0, 100000};
      if (select(highest + 1, &readable, nullptr, nullptr, &tick) <= 0) continue;
      // A client accepted here was not in the set given to select, so its bit is clear and it is
      // first read in a later round.
      if (FD_ISSET(listener_, &readable)) {
        const int client = accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC);
        if (client >= 0) clients.push_back(client);
      }
      // Walks backwards so that erasing an entry shifts only those already visited.
      for (size_t i = clients.size(); i-- > 0;) {
        if (!FD_ISSET(clients[i], &readable)) continue;
        // All connections share one context. It must point at this client's socket before the
        // receive, and the reply then goes out on the same socket.
        modbus_set_socket(context_, clients[i]);
        const int length = modbus_receive(context_, query);
        if (length > 0) {
          modbus_reply(context_, query, length, mapping_);
        } else if (length < 0) {
          close(clients[i]);
          clients.erase(clients.begin() + static_cast<long>(i));
        }
      }
    }
    for (int fd : clients) close(fd);
  }

  modbus_t* context_ = nullptr;
  modbus_mapping_t* mapping_ = nullptr;
  int listener_ = -1;
  uint16_t port_ = 0;
  std::atomic<bool> stop_{false};
  std::thread thread_;
};

void PrintFigures(const char* server, int clients, const Figures& figures) {
  printf("  %-34s %2d client(s): %9.0f req/s  p50 %7.1f us  p99 %7.1f us  failures %lld\n", server,
         clients, figures.requests_per_second, figures.p50_us, figures.p99_us,
         static_cast<long long>(figures.failures));
}

// Both servers hold the same values 0 to 99 and get the same request bytes. They are measured in
// turn, so their clients do not compete with each other.
void BenchTcp(double seconds) {
  printf("Modbus TCP, read of %d holding registers (41000-41099):\n", kRegisterCount);
  GetDeviceConfig().UpdateDeviceInfo([](DeviceInfo* info) {
    info->rtu_address = 1;
    info->bridge = 0;
  });
  for (int i = 0; i < kRegisterCount; ++i) {
    WriteLocalRegister(41000 + i, static_cast<uint32_t>(i));
  }
  TcpServer server;
  // Port 0 asks for a free port; the loop after this waits until the server reports the one it
  // got, since the clients need it to connect.
  if (server.Start("127.0.0.1", 0, ModbusTcpSessionHandler, 20) != kOk) return;
  while (server.ListenPort() == 0) SleepMs(1);
  ReferenceServer reference;
  const std::vector<uint8_t> request = ReadRequest(1, kGeneralPurposeAddress, kRegisterCount);
  // Six MBAP bytes before the unit, then unit, function and byte count, then two bytes per
  // register: 6 + 3 + 200 = 209. ReceiveAll waits for exactly this many.
  const size_t reply_length = 6 + 3 + 2 * kRegisterCount;
  for (int clients : {1, 20}) {
    PrintFigures("ravix-srv TcpServer + sessions", clients,
                 RunClients(static_cast<uint16_t>(server.ListenPort()), clients, seconds, request,
                            reply_length));
    PrintFigures("libmodbus reference (select loop)", clients,
                 RunClients(reference.port(), clients, seconds, request, reply_length));
  }
  server.Stop();
}

// The bus slave: libmodbus on the controlling end of a pseudo-terminal whose
// terminal end is the RS-485 port below the bench's device root.
class BusSlave {
 public:
  // The thread starts only after all the setup has succeeded, which is why ready() can simply ask
  // whether it is joinable.
  explicit BusSlave(const std::string& link) {
    if (!link_.Create(link)) return;
    mapping_ = NewPeerMapping();
    context_ = modbus_new_rtu(link.c_str(), kLineBaud, 'N', 8, 1);
    if (mapping_ == nullptr || context_ == nullptr) return;
    // The context is never connected by name: it is given the controlling end directly, leaving
    // the terminal end at link for the master to open.
    modbus_set_socket(context_, link_.controlling());
    modbus_set_slave(context_, kBusSlave);
    // Makes modbus_receive give up after 100 ms without a request, so Serve can see stop_ and the
    // destructor's join can finish.
    modbus_set_indication_timeout(context_, 0, 100000);
    thread_ = std::thread([this] { Serve(); });
  }
  ~BusSlave() {
    stop_.store(true);
    if (thread_.joinable()) thread_.join();
    if (context_ != nullptr) modbus_free(context_);
    if (mapping_ != nullptr) modbus_mapping_free(mapping_);
  }
  bool ready() const { return thread_.joinable(); }

 private:
  void Serve() {
    uint8_t request[MODBUS_RTU_MAX_ADU_LENGTH];
    while (!stop_.load()) {
      const int length = modbus_receive(context_, request);
      // A timeout gives a negative length and a request for another slave gives 0; neither is
      // answered.
      if (length > 0) modbus_reply(context_, request, length, mapping_);
    }
  }

  // Declared first and so destroyed last, after the destructor body has joined the thread that
  // uses its descriptor.
  PtyLink link_;
  modbus_mapping_t* mapping_ = nullptr;
  modbus_t* context_ = nullptr;
  std::atomic<bool> stop_{false};
  std::thread thread_;
};

// Returns reads per second, with the wait slept inside the timed loop so that it lowers the rate
// as the driver's own wait does. Failed reads count in the rate and in failures. If the connection
// cannot be made, it adds one failure and returns 0.
double DirectMaster(const std::string& link, int32_t wait_ms, double seconds, int64_t* failures) {
  modbus_t* master = modbus_new_rtu(link.c_str(), kLineBaud, 'N', 8, 1);
  if (master == nullptr || modbus_connect(master) != 0) {
    ++*failures;
    if (master != nullptr) modbus_free(master);
    return 0;
  }
  modbus_set_slave(master, kBusSlave);
  uint16_t values[kGatewayRegisterCount];
  int64_t done = 0;
  const double start = MonotonicSeconds();
  while (MonotonicSeconds() - start < seconds) {
    SleepMs(wait_ms);
    if (modbus_read_registers(master, 0, kGatewayRegisterCount, values) != kGatewayRegisterCount) {
      ++*failures;
    }
    ++done;
  }
  modbus_close(master);
  modbus_free(master);
  return static_cast<double>(done) / (MonotonicSeconds() - start);
}

void BenchGateway(double seconds) {
  char root_template[] = "/tmp/modbus-slave-bench-XXXXXX";
  if (mkdtemp(root_template) == nullptr) return;
  const std::string root = root_template;
  mkdir((root + "/dev").c_str(), 0755);
  // Must come before MapDevicePath, so that the port's path falls below the temporary directory
  // and not on the real device.
  SetDeviceRoot(root);
  const std::string link = MapDevicePath("/dev/ttyHS0");
  {
    BusSlave slave(link);
    if (!slave.ready()) return;
    GetDeviceConfig().UpdateDeviceInfo([](DeviceInfo* info) {
      info->rtu_address = 1;
      info->bridge = 1;
      info->rtu_request_delay_ms = kGatewayDelayMs;
    });
    GetDeviceConfig().UpdatePeripheralSettings([](PeripheralSettings* settings) {
      settings->rs485.baud_rate = kLineBaud;
      settings->rs485.read_timeout_ms = 500;
    });
    ModbusRS485Driver& driver = GetModbusRS485Driver();
    driver.InitSerialAccess();
    SerialPortSettings line;
    line.baud_rate = kLineBaud;
    // Repeats the driver's waiting rule, so that the second direct run below sleeps as long per
    // request as the gateway does.
    const int32_t driver_wait_ms =
        std::max<int32_t>(static_cast<int32_t>(kGatewayDelayMs), InterFrameDelayMs(line));
    printf("Gateway, read of %d registers of bus slave %d, MB_IP_DELAY %u (driver waits %d ms):\n",
           kGatewayRegisterCount, kBusSlave, kGatewayDelayMs, driver_wait_ms);
    TcpServer server;
    if (server.Start("127.0.0.1", 0, ModbusTcpSessionHandler, 20) != kOk) return;
    while (server.ListenPort() == 0) SleepMs(1);
    PrintFigures("ravix-srv gateway (TCP to RS-485)", 1,
                 RunClients(static_cast<uint16_t>(server.ListenPort()), 1, seconds,
                            ReadRequest(kBusSlave, 0, kGatewayRegisterCount),
                            6 + 3 + 2 * kGatewayRegisterCount));
    server.Stop();
    {
      // The direct master opens the same terminal next, so the driver gives it up first; two
      // readers on one terminal would take bytes from each other's answers. The guard holds the
      // bus during the close.
      SerialAccessGuard guard(&driver.Bus());
      driver.Bus().Port().Close();
    }
    for (int32_t wait_ms : {0, driver_wait_ms}) {
      int64_t failures = 0;
      const double rate = DirectMaster(link, wait_ms, seconds, &failures);
      printf("  %-34s wait %d ms: %9.0f req/s  failures %lld\n", "libmodbus RTU master, direct",
             wait_ms, rate, static_cast<long long>(failures));
    }
  }
  // rmdir removes only empty directories, so this comes after the inner scope has ended the slave
  // and its link.
  rmdir((root + "/dev").c_str());
  rmdir(root.c_str());
}

}  // namespace

int main(int argc, char** argv) {
  const double seconds = argc > 1 ? atof(argv[1]) : 2.0;
  // atof returns 0 for text that is not a number, so such an argument ends here too.
  if (seconds <= 0) {
    fprintf(stderr, "usage: modbus_slave_bench [seconds per run]\n");
    return 2;
  }
  // A write to a closed connection then returns an error instead of ending the process, also where
  // MSG_NOSIGNAL is not passed as in RunClient.
  signal(SIGPIPE, SIG_IGN);
  BenchTcp(seconds);
  BenchGateway(seconds);
  // The exit status does not depend on the failures counted; they appear only in the printed
  // figures.
  return 0;
}
