// The running service as a Modbus slave and gateway, against independent
// clients: raw frames, a client written on libmodbus, pymodbus under
// /usr/bin/python3 and mbpoll, reading and writing the device's register
// table; and requests for another slave forwarded through a pseudo-terminal
// to a libmodbus RTU slave on the RS-485 port.
#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <memory>
#include <ostream>
#include <random>
#include <string>
#include <vector>

#include "runtime/command.h"
#include "runtime/timer.h"
#include "support/hex_bytes.h"
#include "support/loopback_port.h"
#include "support/modbus_slave_frames.h"
#include "support/modbus_tcp_test_client.h"
#include "support/service_process.h"
#include "support/test_device_root.h"
#include "support/tool_process.h"
#include "support/wait.h"

namespace {

// Drives the service's Modbus TCP port from outside, with raw frames written as hex text and with
// separate client programs whose printed lines are compared with expected ones. The fixture holds
// the board root, the service process and an optional slave on the serial side. StartService has
// to come before any client, because it chooses port_ and writes it into the configuration that
// the service starts with; TearDown then stops the service and checks its exit. Replies are
// checked together with their effects, such as a changed configuration file, an output's value
// file or a log line.
constexpr int kLimitMs = 5000;
// Goes into the service's configuration and is also the least time that a request to a silent bus
// slave has to take.
constexpr int kBusReadTimeoutMs = 300;
constexpr char kPython[] = "/usr/bin/python3";
constexpr char kMbpoll[] = "/usr/bin/mbpoll";

std::string ClientTool() { return ToolPath("libmodbus-tcp-client"); }

// The settings a test may vary. With bridge at 1, requests for other slave numbers go out on the
// RS-485 port; with 0 they are answered with exception 2.
struct Device {
  int bridge = 1;
};

// The service on a board root with its Modbus TCP port on a free loopback
// port, slave number 1, and (optionally) the libmodbus RTU slave 5 on the
// RS-485 port.
class ModbusSlaveServiceTest : public ::testing::Test {
 protected:
  // The ASSERT macros return from this function only, so callers wrap the call in
  // ASSERT_NO_FATAL_FAILURE to end the test body as well. Configuration files and the bus slave
  // come before the service, which has to find them at its start.
  void StartService(const Device& device = Device(), bool with_bus_slave = false) {
    if (access(ClientTool().c_str(), X_OK) != 0) GTEST_SKIP() << "libmodbus was not found";
    port_ = FindFreeLoopbackPort();
    ASSERT_NE(port_, 0);
    root_.WriteConfig("app_cfg.txt", "LOG_LEVEL = 2\n");
    root_.WriteConfig("dev_info.txt",
                      "RTU = 1\nBRIDGE = " + std::to_string(device.bridge) +
                          "\nMB_IP_DELAY = 1\nMB_TCP_PORT = " + std::to_string(port_) + "\n");
    root_.WriteConfig("periph_info.txt",
                      "RS485_READ_TIMEOUT = " + std::to_string(kBusReadTimeoutMs) + "\n");
    root_.WriteStandInProgram("modprobe", "exit 0");
    if (with_bus_slave) {
      // The slave's pseudo-terminal is linked at the RS-485 device path inside the board root,
      // where the service opens its port.
      const std::string link = root_.PathOf("/dev/ttyHS0");
      if (access(ToolPath("libmodbus-rtu-slave").c_str(), X_OK) != 0) {
        GTEST_SKIP() << "libmodbus-rtu-slave was not built";
      }
      bus_slave_.reset(new ToolProcess(ToolPath("libmodbus-rtu-slave"),
                                       {"--link", link, "--slave", "5", "--lifetime", "60000"}));
      // The rest of the "ready " line is the link path, so a match shows that the slave is up
      // before the service starts.
      ASSERT_EQ(bus_slave_->WaitForLine("ready "), link);
    }
    ServiceOptions options;
    options.path_prefix = root_.StandInDirectory();
    ASSERT_TRUE(service_.Start(options));
    ASSERT_TRUE(root_.WaitForLogLine("Run Cell Connection task", kLimitMs)) << root_.ReadLog();
    // The log line alone does not show that the port accepts connections, so this tries until one
    // succeeds. Each probe is a temporary that is gone before the next try.
    ASSERT_TRUE(WaitUntil([&] { return ModbusTcpTestClient(port_).connected(); }, kLimitMs));
  }
  void TearDown() override {
    // A test that ended before the service was launched has no process to stop. For the others the
    // exit check also covers the shutdown after the test's traffic.
    if (service_.pid() > 0) {
      const ProcessExit exit = service_.Stop(SIGTERM, kLimitMs);
      EXPECT_TRUE(exit.Succeeded()) << exit.Describe() << "\n" << service_.ReadStderr();
    }
  }

  // The output lines of a client tool up to its "done".
  static std::vector<std::string> ClientLines(const std::string& program,
                                              const std::vector<std::string>& arguments) {
    ToolProcess client(program, arguments);
    std::vector<std::string> lines;
    // The time limit applies to each line, not to the whole run. An empty line ends the loop as
    // "done" does, so a client that stops early yields a short list and the caller's comparison
    // fails.
    for (std::string line = client.NextLine(kLimitMs); line != "done" && !line.empty();
         line = client.NextLine(kLimitMs)) {
      lines.push_back(line);
    }
    return lines;
  }

  // The order matters: service_ is initialised from root_.path(), so root_ must be declared first,
  // and it is then also destroyed after the service and the bus slave.
  TestDeviceRoot root_;
  ServiceProcess service_{root_.path()};
  // Null unless the test asked for a bus slave.
  std::unique_ptr<ToolProcess> bus_slave_;
  uint16_t port_ = 0;
};

TEST_F(ModbusSlaveServiceTest, AnswersTheFramesOfTheProtocol) {
  ASSERT_NO_FATAL_FAILURE(StartService());
  ModbusTcpTestClient client(port_);
  // Exchange puts the header in front of the request. In the reply the length 5 counts the slave
  // number 01, function 03, byte count 02 and the two data bytes 00 09.
  EXPECT_EQ(client.Exchange(0x0001, "01 03 00 00 00 01"), "00 01 00 00 00 05 01 03 02 00 09");
  // One register without a tag in the range fails the whole read. The reply has 83, which is
  // function 03 with the top bit set, and exception code 2.
  EXPECT_EQ(client.Exchange(0x0002, "01 03 00 00 00 03"), "00 02 00 00 00 03 01 83 02");
  // Writes two registers from 0x92 with the high word first: 0x0001 and 0x86A0 make 0x000186A0,
  // which is 100000, the PERIOD looked for below.
  EXPECT_EQ(client.Exchange(0x0003, "01 10 00 92 00 02 04 00 01 86 A0"),
            "00 03 00 00 00 06 01 10 00 92 00 02");
  // Read without waiting, so the new period has to be in the file by the time the reply arrives.
  const std::string push = root_.ReadConfig("push_data_info.txt");
  EXPECT_NE(push.find("PERIOD = 100000"), std::string::npos) << push;
  EXPECT_NE(push.find("OFFSET = 0"), std::string::npos) << push;
  ASSERT_TRUE(client.Send(HexBytes("00 04 00 00 00 00")));
  EXPECT_EQ(client.Reply(200), "") << "a header of length 0 gets no reply";
  // On the same connection, so the empty header must have left the byte stream in step. It reads
  // back the four bytes written above.
  EXPECT_EQ(client.Exchange(0x0005, "01 03 00 92 00 02"), "00 05 00 00 00 07 01 03 04 00 01 86 A0");
  EXPECT_EQ(client.Exchange(0x0006, "01 07"), "");
  EXPECT_TRUE(client.ClosedByServer(kLimitMs)) << "function 7 closes the session";
}

TEST_F(ModbusSlaveServiceTest, TwentyClientsAreServedAndTheTwentyFirstIsClosed) {
  ASSERT_NO_FATAL_FAILURE(StartService());
  std::vector<std::unique_ptr<ModbusTcpTestClient>> clients;
  // Every client stays in the vector and so keeps its connection while the next ones arrive. The
  // exchange shows that it is really served, since a connection can also succeed while merely
  // queued.
  for (int i = 0; i < 20; ++i) {
    clients.emplace_back(new ModbusTcpTestClient(port_));
    EXPECT_EQ(clients.back()->Exchange(7, "01 03 00 00 00 01"), "00 07 00 00 00 05 01 03 02 00 09")
        << i;
  }
  // The refusal shows as a close after connecting, not as a failed connect.
  ModbusTcpTestClient extra(port_);
  EXPECT_TRUE(extra.ClosedByServer(kLimitMs));
  clients.pop_back();
  // The service may need a moment to notice that a client has left, so new clients try until one
  // gets an answer.
  EXPECT_TRUE(WaitUntil(
      [&] {
        ModbusTcpTestClient next(port_);
        return next.Exchange(8, "01 03 00 00 00 01") == "00 08 00 00 00 05 01 03 02 00 09";
      },
      kLimitMs));
}

TEST_F(ModbusSlaveServiceTest, MalformedFramesLeaveItAnswering) {
  ASSERT_NO_FATAL_FAILURE(StartService());
  // A fixed seed repeats the same sequence of random numbers in every run, so a failing iteration
  // can be reproduced.
  std::mt19937 random(4711);
  ModbusTcpTestClient steady(port_);
  for (int i = 0; i < 100; ++i) {
    {
      // The inner scope ends this client before the steady one asks, so the noisy connections do
      // not pile up towards the limit of twenty.
      ModbusTcpTestClient noisy(port_);
      noisy.Send(MalformedMbapFrame(&random));
    }
    // substr(6) cuts the transaction number, two bytes of three characters each as in "00 05 ",
    // because it changes with i.
    ASSERT_EQ(steady.Exchange(static_cast<uint16_t>(i), "01 03 00 00 00 01").substr(6),
              "00 00 00 05 01 03 02 00 09")
        << "iteration " << i;
  }
  EXPECT_EQ(service_.WaitForExit(0).ended, false);
}

// Reads and writes of every function against the device's register table:
// the general-purpose registers 41000-41099 (protocol 999-1098), the
// constant 9 at 40001, the slave number at 40100, the supply voltage at
// 30003, the inputs, and the output at coil 1.
struct ClientStep {
  const char* operation;
  const char* output;
};

// The order of the rows matters, as later reads rest on earlier writes: 7,8,9 go to 999-1001, then
// 4660 replaces the 8 at 1000, so two registers from 999 read 7 4660. The last coil write leaves
// the output at 0, which the test checks after the run.
const ClientStep kRegisterTableSteps[] = {
    {"read-registers:0:1", "ok 9"},
    {"read-registers:99:1", "ok 1"},
    {"read-registers:0:3", "exception 2"},
    {"write-registers:999:7,8,9", "ok"},
    {"read-registers:999:3", "ok 7 8 9"},
    {"write-register:1000:4660", "ok"},
    {"read-registers:999:2", "ok 7 4660"},
    {"read-input-registers:2:1", "ok 12000"},
    {"read-input-bits:0:4", "ok 0 0 0 0"},
    {"read-bits:0:1", "ok 0"},
    {"write-bit:0:1", "ok"},
    {"read-bits:0:1", "ok 1"},
    {"write-bits:0:0", "ok"},
    {"read-bits:0:1", "ok 0"},
    {"read-registers:5999:2", "exception 3"},  // no tag at virtual offset 0
    {"write-register:0:1", "exception 2"},     // 40001 is read-only
};

struct ClientProgram {
  const char* name;
  std::string program;
  std::vector<std::string> leading_arguments;
};

// GoogleTest finds this overload by argument-dependent lookup and prints the name instead of the
// raw bytes of the struct.
void PrintTo(const ClientProgram& client, std::ostream* out) { *out << client.name; }

class ModbusClientTest : public ModbusSlaveServiceTest,
                         public ::testing::WithParamInterface<ClientProgram> {};

TEST_P(ModbusClientTest, ReadsAndWritesTheRegisterTable) {
  const ClientProgram& client = GetParam();
  if (access(client.program.c_str(), X_OK) != 0) GTEST_SKIP() << client.program << " is missing";
  // The interpreter can be there without the module, so the import is tried separately.
  if (client.program == kPython && RunProgram({kPython, "-c", "import pymodbus"}, 1) != 0) {
    GTEST_SKIP() << "python3-pymodbus is not installed";
  }
  ASSERT_NO_FATAL_FAILURE(StartService());
  std::vector<std::string> arguments = client.leading_arguments;
  arguments.insert(arguments.end(), {"--port", std::to_string(port_)});
  std::vector<std::string> expected;
  // One client process gets the whole table, and both lists grow from the same rows, so output
  // line n belongs to operation n.
  for (const ClientStep& step : kRegisterTableSteps) {
    arguments.push_back(step.operation);
    expected.push_back(step.output);
  }
  EXPECT_EQ(ClientLines(client.program, arguments), expected);
  EXPECT_EQ(root_.ReadFile("/sys/class/gpio/gpio56/value"), "0");
}

INSTANTIATE_TEST_SUITE_P(Clients, ModbusClientTest,
                         ::testing::Values(ClientProgram{"libmodbus", ClientTool(), {}},
                                           ClientProgram{"pymodbus",
                                                         kPython,
                                                         {std::string(RAVIX_SOURCE_DIR) +
                                                          "/tools/pymodbus_client.py"}}),
                         [](const ::testing::TestParamInfo<ClientProgram>& info) {
                           return std::string(info.param.name);
                         });

TEST_F(ModbusSlaveServiceTest, MbpollReadsAndWritesTheRegisterTable) {
  if (access(kMbpoll, X_OK) != 0) GTEST_SKIP() << "mbpoll is missing";
  ASSERT_NO_FATAL_FAILURE(StartService());
  const std::string port = std::to_string(port_);
  // Options, then the host, then the values of a write.
  auto mbpoll = [&](std::vector<std::string> options, std::vector<std::string> values = {}) {
    // "-1" makes mbpoll poll once and end; without it a read would repeat until the time limit.
    std::vector<std::string> arguments = {kMbpoll, "-1", "-p", port, "-a", "1", "-o", "2"};
    arguments.insert(arguments.end(), options.begin(), options.end());
    arguments.push_back("127.0.0.1");
    arguments.insert(arguments.end(), values.begin(), values.end());
    // Zero-filled at first, so a program that prints nothing gives an empty string and the
    // searches below fail with that text.
    std::vector<char> output(8192);
    ProgramLimits limits;
    limits.timeout_ms = kLimitMs;
    ReadProgramOutput(arguments, output.data(), output.size(), nullptr, limits);
    return std::string(output.data());
  };
  // References are 1-based: holding register 41000 is reference 1000.
  std::string written = mbpoll({"-t", "4", "-r", "1000"}, {"11", "22", "33"});
  EXPECT_NE(written.find("Written 3 references."), std::string::npos) << written;
  std::string read = mbpoll({"-t", "4", "-r", "1000", "-c", "3"});
  EXPECT_NE(read.find("[1000]: \t11"), std::string::npos) << read;
  EXPECT_NE(read.find("[1002]: \t33"), std::string::npos) << read;
  // The types used here are 4 for holding registers, 3 for input registers, 0 for coils and 1 for
  // discrete inputs. Reference 3 of type 3 is therefore register 30003, protocol address 2.
  read = mbpoll({"-t", "4", "-r", "1", "-c", "1"});
  EXPECT_NE(read.find("[1]: \t9"), std::string::npos) << read;
  read = mbpoll({"-t", "3", "-r", "3", "-c", "1"});
  EXPECT_NE(read.find("[3]: \t12000"), std::string::npos) << read;
  written = mbpoll({"-t", "0", "-r", "1"}, {"1"});
  EXPECT_NE(written.find("Written 1 references."), std::string::npos) << written;
  // The coil write has to reach the output's value file, not just the reply.
  EXPECT_EQ(root_.ReadFile("/sys/class/gpio/gpio56/value"), "1");
  read = mbpoll({"-t", "1", "-r", "1", "-c", "4"});
  EXPECT_NE(read.find("[1]: \t0"), std::string::npos) << read;
  EXPECT_NE(read.find("[4]: \t0"), std::string::npos) << read;
}

TEST_F(ModbusSlaveServiceTest, GatewayRelaysTheBusSlave) {
  ASSERT_NO_FATAL_FAILURE(StartService(Device(), true));
  // The bus slave's registers start out holding their own reference numbers, so register 0 reads
  // 40001 and input register 4 reads 30005. The bits begin as 0 1 0 1; writing 1 to the first and
  // 0,0 to the next two gives 1 0 0.
  const std::vector<std::string> lines = ClientLines(
      ClientTool(),
      {"--port", std::to_string(port_), "--slave", "5", "read-registers:0:2",
       "read-input-registers:4:1", "read-bits:0:4", "read-input-bits:0:4", "write-register:10:4660",
       "read-registers:10:1", "write-registers:11:1,2", "read-registers:10:3", "write-bit:0:1",
       "write-bits:1:0,0", "read-bits:0:3", "read-registers:2000:1"});
  EXPECT_EQ(lines, (std::vector<std::string>{"ok 40001 40002", "ok 30005", "ok 0 1 0 1",
                                             "ok 1 0 0 1", "ok", "ok 4660", "ok", "ok 4660 1 2",
                                             "ok", "ok", "ok 1 0 0", "exception 2"}));
  // No slave 6 is on the bus, so exception 4 may come only after the read timeout; a quicker reply
  // would mean that the bus was not waited for.
  const int64_t start = MonotonicMs();
  EXPECT_EQ(ClientLines(ClientTool(),
                        {"--port", std::to_string(port_), "--slave", "6", "read-registers:0:1"}),
            std::vector<std::string>{"exception 4"});
  EXPECT_GE(MonotonicMs() - start, kBusReadTimeoutMs);
}

TEST_F(ModbusSlaveServiceTest, WithoutBridgeOtherSlavesGetException2) {
  Device device;
  device.bridge = 0;
  // Slave 5 is running here too, so exception 2 comes from the bridge setting and not from an
  // absent slave, which gives 4.
  ASSERT_NO_FATAL_FAILURE(StartService(device, true));
  EXPECT_EQ(ClientLines(ClientTool(),
                        {"--port", std::to_string(port_), "--slave", "5", "read-registers:0:1"}),
            std::vector<std::string>{"exception 2"});
  EXPECT_TRUE(root_.WaitForLogLine("TCPP: Request to incorrect RTU #5", kLimitMs));
}

TEST_F(ModbusSlaveServiceTest, UnlockThenPushNowForcesADataPush) {
  ASSERT_NO_FATAL_FAILURE(StartService());
  // The same value is written before and after 56944: the first time it is turned down as locked,
  // the second time it forces the push. The client sees "ok" for all three writes, so only the log
  // tells them apart.
  EXPECT_EQ(ClientLines(ClientTool(), {"--port", std::to_string(port_), "write-register:1:19618",
                                       "write-register:1:56944", "write-register:1:19618"}),
            (std::vector<std::string>{"ok", "ok", "ok"}));
  EXPECT_TRUE(root_.WaitForLogLine("APP: ProcessControlRegister: PUSH NOW CMD Locked", kLimitMs));
  EXPECT_TRUE(root_.WaitForLogLine("APP: ProcessControlRegister: Force Data Push", kLimitMs));
  EXPECT_TRUE(root_.WaitForLogLine("STAT: Set Data Push State = 1", kLimitMs));
}

}  // namespace
