// The Modbus TCP master against real peers on loopback: a server written on
// libmodbus for the round trips, and the scripted fake slave for the faults
// (exceptions, late answers, wrong transaction ids and lengths, closing).
#include "tags/modbus_tcp_driver.h"

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

#include "runtime/timer.h"
#include "support/hex_bytes.h"
#include "support/modbus_peer_cases.h"
#include "support/modbus_peer_test.h"

namespace {

const char kLoopback[] = "127.0.0.1";
// The length 00 06 counts what follows it: unit, function, two bytes of address and two of count.
const char kReadOneRegister[] = "00 00 00 06 01 03 00 00 00 01";  // after the transaction id

// High byte first, as in the frame: 258 gives "01 02".
std::string TransactionId(int id) {
  char text[8];
  snprintf(text, sizeof(text), "%02X %02X", (id >> 8) & 0xFF, id & 0xFF);
  return text;
}

// A socket bound to a free port of 127.0.0.1 (its address in *address),
// not yet listening.
int BoundLoopbackSocket(sockaddr_in* address) {
  const int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  *address = sockaddr_in{};
  // The port stays zero from the initialisation above, which makes bind choose a free one;
  // getsockname then reads back which one it was.
  address->sin_family = AF_INET;
  address->sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t size = sizeof(*address);
  if (bind(fd, reinterpret_cast<sockaddr*>(address), sizeof(*address)) != 0 ||
      getsockname(fd, reinterpret_cast<sockaddr*>(address), &size) != 0) {
    // A failed socket() ends here too, since bind refuses the descriptor -1. On success the caller
    // owns the descriptor and has to close it.
    close(fd);
    return -1;
  }
  return fd;
}

class TcpDriverTest : public ModbusPeerTest {
 protected:
  // Port 0 lets the server choose a free port, which it reports as text. atoi gives 0 for anything
  // that is no number, so the tests check for a port above 0.
  int32_t StartLibmodbusServer() {
    return atoi(StartPeer("libmodbus-tcp-server", {"--port", "0"}).c_str());
  }
  int32_t StartFakeSlave(std::vector<std::string> steps) {
    steps.insert(steps.begin(), {"--tcp", "0"});
    const int32_t port = atoi(StartPeer("fake-modbus-slave", steps).c_str());
    // Kept so that FakeRequest still finds the fake slave if another peer is started later.
    fake_ = peers_.back().get();
    return port;
  }
  // The next request the fake slave received, as hex with its header.
  std::string FakeRequest() { return fake_->WaitForLine("request "); }

  // Not owned: peers_ holds the process.
  ToolProcess* fake_ = nullptr;
  ModbusTcpDriver driver_;
};

TEST_F(TcpDriverTest, RequestFrameAndRisingTransactionIds) {
  // With an empty script the slave answers each request normally.
  const int32_t port = StartFakeSlave({});
  ASSERT_GT(port, 0);
  for (int id = 1; id <= 3; ++id) {
    SCOPED_TRACE(id);
    ModbusTransaction read = ReadRequest(0, 40001, 1);
    ASSERT_EQ(driver_.Execute(kLoopback, port, &read), kOk);
    // The fake sends its requests out with the header, so the rising id can be checked on the line
    // itself.
    EXPECT_EQ(FakeRequest(), TransactionId(id) + " " + kReadOneRegister);
    EXPECT_EQ(read.values[0], 0u);
  }
  EXPECT_EQ(driver_.ConnectionCount(), 1u);
}

TEST_F(TcpDriverTest, ExceptionAnswerKeepsTheConnection) {
  const int32_t port = StartFakeSlave({"exception=2"});
  ASSERT_GT(port, 0);
  ModbusTransaction read = ReadRequest(0, 40001, 1);
  EXPECT_EQ(driver_.Execute(kLoopback, port, &read), kErrModbusException);
  EXPECT_EQ(read.exceptionFlag, 1u);
  EXPECT_EQ(read.exceptionCode, 2);
  // Modbus TCP carries no CRC, yet the stored answer ends with one: the driver keeps it in the RTU
  // form, the same five bytes as on the serial line.
  EXPECT_EQ(HexText(read.response, read.responseLength), "01 83 02 C0 F1");
  EXPECT_NE(Log().find("MB TCP [127.0.0.1:" + std::to_string(port) + "]: Exception Detected = 2"),
            std::string::npos);

  ModbusTransaction next = ReadRequest(0, 40001, 1);
  EXPECT_EQ(driver_.Execute(kLoopback, port, &next), kOk);
  // Both request lines are read only now; ids 1 and 2 in a row show that the exception did not
  // start a new connection.
  EXPECT_EQ(FakeRequest(), TransactionId(1) + " " + kReadOneRegister);
  EXPECT_EQ(FakeRequest(), TransactionId(2) + " " + kReadOneRegister) << "the same connection";
}

TEST_F(TcpDriverTest, LateAnswerIsNeverTakenForTheNextRequest) {
  // The delay must be longer than the driver's receive time-out, or the first request would
  // succeed.
  const int32_t port = StartFakeSlave({"answer,late=6000"});
  ASSERT_GT(port, 0);
  ModbusTransaction first = ReadRequest(0, 40001, 1);
  const int64_t start = MonotonicMs();
  EXPECT_EQ(driver_.Execute(kLoopback, port, &first), kErrReceiveTimeout);
  EXPECT_GE(MonotonicMs() - start, kModbusTcpReceiveTimeoutSeconds * 1000 - 100);
  // The time-out drops the connection, and with it the place where the late answer could still
  // turn up.
  EXPECT_EQ(driver_.ConnectionCount(), 0u);

  // Another register than before, because the fake slave answers with the address: 10 for 40011,
  // where the late answer would carry 0.
  ModbusTransaction next = ReadRequest(0, 40011, 1);
  ASSERT_EQ(driver_.Execute(kLoopback, port, &next), kOk);
  EXPECT_EQ(next.values[0], 10u) << "the answer to 40011, not the late one to 40001";
}

// A fault in the header, where the id or length cannot be relied on, costs the connection. A wrong
// unit or function inside a well-formed frame does not.
struct AnswerFault {
  const char* step;
  ErrorCode result;
  bool connection_kept;
};

TEST_F(TcpDriverTest, AnswerFaults) {
  // A normal answer for two registers has length 7: unit, function, byte count and four data
  // bytes. An exception has 3, but then the function byte has its top bit set, which the raw frame
  // lacks.
  const AnswerFault cases[] = {
      {"tid=7", kErrMbapTransaction, false},
      {"length=9", kErrMbapLength, false},
      {"raw=00 01 00 00 00 03 01 03 00", kErrMbapLength, false},  // length 3, no exception
      {"slave=2", kErrModbusSlave, true},
      {"function=4", kErrModbusFunction, true},
      {"close", kErrPeerClosed, false},
      {"answer", kOk, true},
  };
  std::vector<std::string> steps;
  for (const AnswerFault& c : cases) steps.push_back(c.step);
  const int32_t port = StartFakeSlave(steps);
  ASSERT_GT(port, 0);
  // After a dropped connection the next Execute connects again, and the fake slave goes on with
  // its script where it was.
  for (const AnswerFault& c : cases) {
    SCOPED_TRACE(c.step);
    ModbusTransaction read = ReadRequest(0, 40001, 2);
    EXPECT_EQ(driver_.Execute(kLoopback, port, &read), c.result);
    EXPECT_EQ(driver_.ConnectionCount(), c.connection_kept ? 1u : 0u);
    // Takes this case's request from the slave's output; its content is checked in other tests.
    FakeRequest();
  }
  const std::string log = Log();
  EXPECT_NE(log.find("Read MB TCP Response Header is bad. Request ID is not valid."),
            std::string::npos);
  // The header of the answer with id 7, logged as received; the last byte is the normal length of
  // 7.
  EXPECT_NE(log.find("RESPONSE: 0x00 0x07 0x00 0x00 0x00 0x07"), std::string::npos) << log;
  EXPECT_NE(log.find("Response is bad. RTU is not correct."), std::string::npos);
  EXPECT_NE(log.find("Response is bad. FUNC is not correct."), std::string::npos);
}

TEST_F(TcpDriverTest, EveryFunctionRoundTripsWithLibmodbus) {
  const int32_t port = StartLibmodbusServer();
  ASSERT_GT(port, 0);
  for (const PeerRoundTrip& c : PeerRoundTrips()) {
    SCOPED_TRACE(c.name);
    const int32_t count = static_cast<int32_t>(c.read_back.size());
    if (!c.written.empty()) {
      ModbusTransaction write = WriteRequest(c.kind, c.address, c.written, c.given_function);
      ASSERT_EQ(driver_.Execute(kLoopback, port, &write), kOk);
      EXPECT_EQ(write.function, c.function_sent);
    }
    ModbusTransaction read = ReadRequest(c.kind, c.address, count);
    ASSERT_EQ(driver_.Execute(kLoopback, port, &read), kOk);
    EXPECT_EQ(Values(read), c.read_back);
  }
  ModbusTransaction beyond = ReadRequest(0, 41001, 1);  // past the server's 1000 registers
  EXPECT_EQ(driver_.Execute(kLoopback, port, &beyond), kErrModbusException);
  EXPECT_EQ(beyond.exceptionCode, 2);
  // One connection has served all the cases, and the exception has not ended it.
  EXPECT_EQ(driver_.ConnectionCount(), 1u);
}

TEST_F(TcpDriverTest, OneConnectionPerAddressAndPort) {
  const int32_t first = StartLibmodbusServer();
  const int32_t second = StartLibmodbusServer();
  ASSERT_GT(first, 0);
  ASSERT_GT(second, 0);
  const struct {
    const char* address;
    int32_t port;
    size_t connections;
  } steps[] = {
      {"localhost", first, 1},
      {"LocalHost", first, 1},  // the same device, written otherwise
      {"localhost", second, 2},
      {kLoopback, first, 3},  // another name: another connection
  };
  for (const auto& step : steps) {
    SCOPED_TRACE(step.address);
    ModbusTransaction read = ReadRequest(0, 40002, 1);
    ASSERT_EQ(driver_.Execute(step.address, step.port, &read), kOk);
    EXPECT_EQ(read.values[0], 40002u);
    EXPECT_EQ(driver_.ConnectionCount(), step.connections);
  }
}

TEST_F(TcpDriverTest, RefusesWhatWasNeverBuilt) {
  ModbusTransaction nothing = ReadRequest(0, 100001, 1);
  // Nothing needs to listen on port 1, as the transaction without request bytes is turned down
  // first.
  EXPECT_EQ(driver_.Execute(kLoopback, 1, &nothing), kErrBadArgument)
      << "refused before any connection attempt";
  EXPECT_EQ(driver_.ConnectionCount(), 0u);
}

TEST_F(TcpDriverTest, NobodyListening) {
  sockaddr_in address;
  // Keeping the socket bound holds the port, so no other program can start listening on it during
  // the test.
  const int listener = BoundLoopbackSocket(&address);  // never listening
  ASSERT_GE(listener, 0);
  const int32_t port = ntohs(address.sin_port);
  ModbusTransaction read = ReadRequest(0, 40001, 1);
  const ErrorCode result = driver_.Execute(kLoopback, port, &read);
  // Either code is accepted for the failed attempt; what matters is that no connection is left
  // behind.
  EXPECT_TRUE(result == kErrConnectRefused || result == kErrConnectFailed) << result;
  EXPECT_EQ(driver_.ConnectionCount(), 0u);
  EXPECT_NE(Log().find("MBTCP: Connect new Modbus TCP Client failed. ec = "), std::string::npos);
  close(listener);
}

TEST_F(TcpDriverTest, StopRequestEndsTheConnectWait) {
  // A listener that never accepts, its queue filled: further connection
  // attempts stay pending.
  sockaddr_in address;
  const int listener = BoundLoopbackSocket(&address);
  ASSERT_GE(listener, 0);
  // With a backlog of 0 Linux still queues one connection, which the filler takes up.
  ASSERT_EQ(listen(listener, 0), 0);
  const int filler = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
  connect(filler, reinterpret_cast<sockaddr*>(&address), sizeof(address));
  // The filler connects without blocking, so poll waits until it is established. Before that the
  // queue might still have room for the driver.
  pollfd established{filler, POLLOUT, 0};
  ASSERT_EQ(poll(&established, 1, 2000), 1);

  StopRequest stop{0};
  std::thread stopper([&] {
    SleepMs(200);
    stop.store(1);
  });
  ModbusTransaction read = ReadRequest(0, 40001, 1);
  const int64_t start = MonotonicMs();
  EXPECT_EQ(driver_.Execute(kLoopback, ntohs(address.sin_port), &read, &stop), kErrConnectWait);
  const int64_t elapsed = MonotonicMs() - start;
  stopper.join();
  // Shows that the driver was really waiting and did not fail at once; the stop comes after about
  // 200 ms.
  EXPECT_GE(elapsed, 150);
  // Well short of the connect time-out, so it was the stop that ended the wait.
  EXPECT_LT(elapsed, kModbusTcpConnectTimeoutSeconds * 1000 - 500);
  EXPECT_EQ(driver_.ConnectionCount(), 0u);
  close(filler);
  close(listener);
}

}  // namespace
