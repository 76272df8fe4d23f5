// The RTU master against real peers on a pseudo-terminal linked as
// "/dev/ttyHS0" under a test root: a slave written on libmodbus for the
// round trips, and the scripted fake slave for the faults a real slave
// rarely shows.
#include "tags/modbus_rs485_driver.h"

#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <vector>

#include "app/device_config.h"
#include "app/statistics.h"
#include "runtime/checksums.h"
#include "runtime/logger.h"
#include "runtime/timer.h"
#include "support/hex_bytes.h"
#include "support/modbus_peer_cases.h"
#include "support/modbus_peer_test.h"
#include "tags/modbus_master_access.h"

namespace {

// Several checks hang on this value: an answer 100 ms late must still arrive in time, nine bytes
// 100 ms apart must not, and a relayed exception must be back before it has passed. Change it only
// together with those cases.
constexpr int32_t kReadTimeoutMs = 200;
const char kPortPath[] = "/dev/ttyHS0";
const char kReopenLine[] = "MBRS485: Serial Port Settings changed. Re-Open port.";

// Read from the shared statistics and not from the driver, so it shows what the rest of the
// program would see.
uint32_t PortState() { return GetStatistics().serial_port_state.load(); }

// Changes two fields of the stored settings and leaves the others alone. The driver picks the new
// values up at its next Execute, without another InitSerialAccess.
void SetLine(int32_t baud_rate, int32_t read_timeout_ms) {
  GetDeviceConfig().UpdatePeripheralSettings([&](PeripheralSettings* settings) {
    settings->rs485.baud_rate = baud_rate;
    settings->rs485.read_timeout_ms = read_timeout_ms;
  });
}

void SetRequestDelay(uint32_t milliseconds) {
  GetDeviceConfig().UpdateDeviceInfo(
      [&](DeviceInfo* info) { info->rtu_request_delay_ms = milliseconds; });
}

// The RS-485 port is one of the peers; short time-outs.
class RtuDriverTest : public ModbusPeerTest {
 protected:
  // SetLine edits the stored settings, so it has to follow SetPeripheralSettings, which would
  // overwrite both of its values. The port state is put back by hand because the statistics are
  // reached through a global accessor and not owned by the fixture.
  void SetUp() override {
    ModbusPeerTest::SetUp();
    PeripheralSettings peripherals;
    SetPeripheralSettingsDefaults(&peripherals);
    GetDeviceConfig().SetPeripheralSettings(peripherals);
    SetLine(9600, kReadTimeoutMs);
    SetRequestDelay(0);
    GetStatistics().serial_port_state.store(Statistics::kPortClosed);
  }

  // Starts a peer serving the port and initialises the driver on it.
  void StartRtuPeer(const std::string& tool, std::vector<std::string> arguments) {
    // StartPeer returns what the peer reports once it is up, here the path of its link. A failed
    // ASSERT only leaves this helper, which is why the tests wrap the call in
    // ASSERT_NO_FATAL_FAILURE.
    ASSERT_EQ(StartPeer(tool, arguments), link_);
    driver_.InitSerialAccess();
    // The driver keeps the path as the device knows it, without the test root in front; link_ is
    // the same port with the root.
    ASSERT_EQ(driver_.Bus().PortName(), kPortPath);
  }
  void StartLibmodbusSlave(std::vector<std::string> arguments = {}) {
    arguments.insert(arguments.begin(), {"--link", link_});
    StartRtuPeer("libmodbus-rtu-slave", arguments);
  }
  // Each step scripts the answer to one request, in the order the requests arrive.
  void StartFakeSlave(std::vector<std::string> steps) {
    steps.insert(steps.begin(), {"--rtu", link_});
    StartRtuPeer("fake-modbus-slave", steps);
  }
  // The next request the fake slave received.
  std::string FakeRequest() { return peers_.back()->WaitForLine("request "); }

  // Built from root_, which belongs to a base class and therefore exists before this member is
  // initialised.
  const std::string link_ = root_.PathOf(kPortPath);
  // Each test gets a new driver. InitSerialAccess leaves its port closed; the first request that
  // passes the argument checks opens it.
  ModbusRS485Driver driver_;
};

TEST_F(RtuDriverTest, EveryFunctionRoundTripsWithLibmodbus) {
  ASSERT_NO_FATAL_FAILURE(StartLibmodbusSlave());
  for (const PeerRoundTrip& c : PeerRoundTrips()) {
    SCOPED_TRACE(c.name);
    const int32_t count = static_cast<int32_t>(c.read_back.size());
    // Cases with nothing to write only read what the slave already holds.
    if (!c.written.empty()) {
      ModbusTransaction write = WriteRequest(c.kind, c.address, c.written, c.given_function);
      ASSERT_EQ(driver_.Execute(&write), kOk);
      // The function given to WriteRequest may differ from the one that goes out, so the
      // transaction is checked for the latter.
      EXPECT_EQ(write.function, c.function_sent);
    }
    ModbusTransaction read = ReadRequest(c.kind, c.address, count);
    ASSERT_EQ(driver_.Execute(&read), kOk);
    // In a case that writes, function_sent describes the write, so the function of the read-back
    // is compared only when there was no write.
    if (c.written.empty()) {
      EXPECT_EQ(read.function, c.function_sent);
    }
    EXPECT_EQ(Values(read), c.read_back);
  }
  EXPECT_EQ(PortState(), Statistics::kPortOpen);
  // One open line for all the cases: the port stays open from one request to the next.
  EXPECT_EQ(CountOccurrences(Log(), "MBRS485: Serial Port Detected. Open port."), 1u);
}

TEST_F(RtuDriverTest, LibmodbusExceptionKeepsThePortOpen) {
  ASSERT_NO_FATAL_FAILURE(StartLibmodbusSlave());
  ModbusTransaction beyond = ReadRequest(0, 41001, 1);  // past the slave's 1000 registers
  const int64_t start = MonotonicMs();
  // Execute reads for the length of a normal answer, 7 bytes for one register: slave, function,
  // byte count, two data bytes and two of CRC. An exception has only 5, so the read runs into its
  // time-out, and the bytes that did arrive are then still judged as an exception and not as a
  // time-out.
  EXPECT_EQ(driver_.Execute(&beyond), kErrModbusException);
  EXPECT_GE(MonotonicMs() - start, kReadTimeoutMs - 10) << "the expected 7 bytes never come";
  EXPECT_EQ(beyond.exceptionFlag, 1u);
  EXPECT_EQ(beyond.exceptionCode, 2);
  EXPECT_EQ(beyond.responseLength, 5u);
  // 83 is function 03 with its top bit set, the mark of an exception; 02 is the exception code.
  EXPECT_EQ(HexText(beyond.response, 5), "01 83 02 C0 F1");
  EXPECT_EQ(driver_.Bus().Port().IsOpen(), 1);
  EXPECT_NE(Log().find("[ERROR] MBRS485: Exception Detected = 2"), std::string::npos);

  ModbusTransaction next = ReadRequest(0, 40001, 1);
  EXPECT_EQ(driver_.Execute(&next), kOk);
  // The libmodbus slave fills its registers with their own numbers, so a value tells which
  // register was read.
  EXPECT_EQ(next.values[0], 40001u);
  EXPECT_EQ(CountOccurrences(Log(), "MBRS485: Serial Port Detected. Open port."), 1u);
}

TEST_F(RtuDriverTest, VanishedPortGives924UntilItIsBack) {
  ASSERT_NO_FATAL_FAILURE(StartLibmodbusSlave());
  ModbusTransaction read = ReadRequest(0, 40001, 1);
  ASSERT_EQ(driver_.Execute(&read), kOk);
  const std::string target = root_.PathOf("/dev/target");
  // Moving the link away makes the port vanish while the slave keeps running, so that the same
  // line can come back later.
  ASSERT_EQ(rename(link_.c_str(), target.c_str()), 0);

  // The first attempt closes the open port; the second finds it closed already and must give the
  // same error without logging the closing again.
  for (int attempt = 0; attempt < 2; ++attempt) {
    EXPECT_EQ(driver_.Execute(&read), kErrFileMissing);
    EXPECT_EQ(PortState(), Statistics::kPortMissing);
    EXPECT_EQ(driver_.Bus().Port().IsOpen(), 0);
  }
  EXPECT_EQ(CountOccurrences(Log(), "Serial Port Missing. Close opened port."), 1u);

  ASSERT_EQ(rename(target.c_str(), link_.c_str()), 0);
  // No new InitSerialAccess: the driver looks for the path again on each request and reopens the
  // port by itself.
  EXPECT_EQ(driver_.Execute(&read), kOk);
  EXPECT_EQ(PortState(), Statistics::kPortOpen);
}

TEST_F(RtuDriverTest, PortThatCannotBeOpened) {
  // A regular file is there, so the port does not count as missing, but it is no terminal and
  // cannot be set up as a serial line.
  root_.WriteFile(kPortPath, "not a serial line");
  driver_.InitSerialAccess();
  ModbusTransaction read = ReadRequest(0, 40001, 1);
  EXPECT_EQ(driver_.Execute(&read), kErrRs485Open);
  EXPECT_EQ(driver_.Execute(&read), kErrRs485Open);
  EXPECT_EQ(PortState(), Statistics::kPortClosed);
  const std::string log = Log();
  // Of the two attempts only the first logs this line, while the failure with its error code is
  // logged both times.
  EXPECT_EQ(CountOccurrences(log, "MBRS485: Serial Port [/dev/ttyHS0] not opened."), 1u) << log;
  EXPECT_EQ(CountOccurrences(log, "MBRS485: Open Serial Port Failed. ec = 2703"), 2u) << log;
}

TEST_F(RtuDriverTest, ChangedLineSettingsReopenThePort) {
  ASSERT_NO_FATAL_FAILURE(StartLibmodbusSlave());
  ModbusTransaction read = ReadRequest(0, 40001, 1);
  ASSERT_EQ(driver_.Execute(&read), kOk);
  EXPECT_EQ(driver_.Bus().Port().GetBaudRate(), 9600u);

  SetLine(9600, kReadTimeoutMs + 100);  // a read time-out alone needs no reopen
  ASSERT_EQ(driver_.Execute(&read), kOk);
  EXPECT_EQ(CountOccurrences(Log(), kReopenLine), 0u);
  // The new time-out reaches the port that is already open.
  EXPECT_EQ(driver_.Bus().Port().Timeout(), kReadTimeoutMs + 100);

  SetLine(19200, kReadTimeoutMs);
  // The slave goes on answering after the change because a pseudo-terminal passes bytes on
  // whatever the baud rate.
  ASSERT_EQ(driver_.Execute(&read), kOk);
  EXPECT_EQ(driver_.Bus().Port().GetBaudRate(), 19200u);
  EXPECT_EQ(CountOccurrences(Log(), kReopenLine), 1u);
  EXPECT_NE(Log().find("MBRS485: Settings: /dev/ttyHS0 19200 8N1"), std::string::npos);

  // 14400 runs at 9600; the port still counts as opened with 14400.
  SetLine(14400, kReadTimeoutMs);
  // The first of the three calls reopens the port and brings the count from 1 to 2. If the driver
  // compared the setting with the 9600 the line really runs at, each call would see a change and
  // the count would end at 4.
  for (int i = 0; i < 3; ++i) ASSERT_EQ(driver_.Execute(&read), kOk);
  EXPECT_EQ(CountOccurrences(Log(), kReopenLine), 2u);
  EXPECT_EQ(read.values[0], 40001u);
}

TEST_F(RtuDriverTest, SilentSlaveTimesOutAndFreesTheBus) {
  ASSERT_NO_FATAL_FAILURE(StartLibmodbusSlave({"--slave", "1"}));
  ModbusTransaction other = ReadRequest(0, 40001, 1, 2);  // nobody answers slave 2
  const int64_t start = MonotonicMs();
  EXPECT_EQ(driver_.Execute(&other), kErrModbusTimeout);
  const int64_t elapsed = MonotonicMs() - start;
  // The 10 ms allow for rounding in the clocks; the upper bound of 800 ms only guards against a
  // wait that is repeated or never ends.
  EXPECT_GE(elapsed, kReadTimeoutMs - 10);
  EXPECT_LT(elapsed, 4 * kReadTimeoutMs);
  // Unlike an exception, a time-out closes the port.
  EXPECT_EQ(driver_.Bus().Port().IsOpen(), 0);
  EXPECT_NE(Log().find("[ERROR] MBRS485: Failed read Modbus RTU Response. ec = 2705. nRead = 0"),
            std::string::npos);

  // Starts as an error, so the final check passes only if the thread really stored a result.
  ErrorCode next = kErrModbusTimeout;
  // The request comes from another thread so that a bus lock still held by this one would show,
  // even if its owner could take it twice.
  std::thread next_caller([&] {
    ModbusTransaction read = ReadRequest(0, 40001, 1);
    next = driver_.Execute(&read);
  });
  // The join also makes it safe to read next, which the thread writes without a lock.
  next_caller.join();
  EXPECT_EQ(next, kOk) << "the port is reopened and the bus lock is free";
}

TEST_F(RtuDriverTest, RefusesWhatWasNeverBuilt) {
  ASSERT_NO_FATAL_FAILURE(StartLibmodbusSlave());
  ModbusTransaction nothing = ReadRequest(0, 100001, 1);  // no range of five-digit notation
  // Checks the premise of the test: an address outside the ranges leaves a transaction with no
  // request bytes.
  ASSERT_EQ(nothing.requestLength, 0u);
  EXPECT_EQ(driver_.Execute(&nothing), kErrBadArgument);
  EXPECT_EQ(driver_.ExecuteFrame(&nothing, RtuAnswerMode::kUntilFrameComplete), kErrBadArgument);
  ModbusTransaction no_answer_length = ReadRequest(0, 40001, 1);
  // The request itself is valid here; Execute also needs to know how many bytes to expect.
  no_answer_length.responseLength = 0;
  EXPECT_EQ(driver_.Execute(&no_answer_length), kErrBadArgument);
  EXPECT_EQ(driver_.Bus().Port().IsOpen(), 0) << "the bus was never touched";
  EXPECT_EQ(PortState(), Statistics::kPortClosed);
}

TEST_F(RtuDriverTest, LockNeverInitialised) {
  // A driver of its own, on which InitSerialAccess is never called, so it has no bus lock to take.
  ModbusRS485Driver uninitialised;
  ModbusTransaction read = ReadRequest(0, 40001, 1);
  EXPECT_EQ(uninitialised.Execute(&read), kErrNoSerialLock);
}

// The hex text of a frame body with its CRC appended.
std::string WithCrc(const std::string& body_hex) {
  std::vector<uint8_t> frame = HexBytes(body_hex);
  // Taken over the body alone, before the two CRC bytes are appended.
  const uint16_t crc = ModbusCrc16(frame.data(), frame.size());
  // Modbus RTU sends the CRC low byte first: 0x0BC4 goes out as C4 0B.
  frame.push_back(static_cast<uint8_t>(crc & 0xFF));
  frame.push_back(static_cast<uint8_t>(crc >> 8));
  return HexText(frame);
}

// One scripted answer and what the driver must make of it. The step is a std::string because one
// of them is put together at run time with its CRC.
struct FaultCase {
  std::string step;
  ErrorCode result;
  const char* logged;  // nullptr: nothing to look for
};

TEST_F(RtuDriverTest, FaultsOfTheFakeSlave) {
  // Each request asks for two registers, so a normal answer has 9 bytes: slave, function, byte
  // count, four data bytes and two of CRC. With 5 ms between bytes it takes about 45 ms and fits
  // into the 200 ms read time-out; with 100 ms it would take about 900.
  const FaultCase cases[] = {
      {"answer", kOk, nullptr},
      {"badcrc", kErrModbusCrc, "MBRS485: RESPONSE 0x01 0x03 0x04 0x00 0x00 0x00 0x01 0xC4 0xF3"},
      {"slave=2", kErrModbusSlave, "[ERROR] MBRS485: Response is bad. ec = 1909"},
      {"function=4", kErrModbusFunction, "[ERROR] MBRS485: Response is bad. ec = 1903"},
      // nine bytes as expected, but one register's data for the two asked for
      {"raw=" + WithCrc("01 03 02 00 7B 00 7C"), kErrModbusFunction, nullptr},
      {"exception=2", kErrModbusException, nullptr},
      {"trickle=5", kOk, nullptr},
      {"answer,late=100", kOk, nullptr},
      {"silent", kErrModbusTimeout, nullptr},
      // every byte within the byte time-out, the frame beyond the deadline
      {"trickle=100", kErrModbusTimeout, nullptr},
  };
  // The script is made from the same table, so case n meets step n. A case that sent no request,
  // or two, would shift all those after it.
  std::vector<std::string> steps;
  for (const FaultCase& c : cases) steps.push_back(c.step);
  ASSERT_NO_FATAL_FAILURE(StartFakeSlave(steps));
  for (const FaultCase& c : cases) {
    SCOPED_TRACE(c.step);
    ModbusTransaction read = ReadRequest(0, 40001, 2);
    EXPECT_EQ(driver_.Execute(&read), c.result);
    // Register 40001 is address 00 00 on the line, followed by the count 00 02. Taking one request
    // per case also keeps the output of the slave in step with the loop.
    EXPECT_EQ(FakeRequest(), "01 03 00 00 00 02 C4 0B");
    if (c.result == kOk) {
      // The fake slave answers with the address of each register, 0 and 1 here.
      EXPECT_EQ(Values(read), (std::vector<uint32_t>{0, 1}));
    }
    if (c.result == kErrModbusException) {
      EXPECT_EQ(read.exceptionCode, 2);
    }
    if (c.logged != nullptr) {
      EXPECT_NE(Log().find(c.logged), std::string::npos) << Log();
    }
    // Only a time-out closes the port. After a bad CRC, a wrong slave or function, or an exception
    // it stays open.
    EXPECT_EQ(driver_.Bus().Port().IsOpen(), c.result == kErrModbusTimeout ? 0 : 1);
  }
}

TEST_F(RtuDriverTest, WaitBeforeEachRequest) {
  ASSERT_NO_FATAL_FAILURE(StartLibmodbusSlave());
  // The wait must be at least the longer of the set delay and the silence of 3.5 characters. That
  // silence is 35 bits: 3.65 ms at 9600 baud, rounded up to 4, and 116.7 ms at 300 baud, rounded
  // up to 117.
  const struct {
    uint32_t delay_ms;
    int32_t baud_rate;
    int64_t at_least_ms;
  } cases[] = {
      {10, 9600, 10},
      {0, 9600, 4},    // 3.5 characters of 10 bits
      {0, 300, 117},   // the same at 300 baud
      {50, 300, 117},  // MB_IP_DELAY below the line's own silence
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.baud_rate);
    SetRequestDelay(c.delay_ms);
    SetLine(c.baud_rate, kReadTimeoutMs);
    // The second request finds the port already open, so its wait cannot come from reopening after
    // a change of baud rate.
    for (int i = 0; i < 2; ++i) {
      ModbusTransaction read = ReadRequest(0, 40001, 1);
      const int64_t start = MonotonicMs();
      ASSERT_EQ(driver_.Execute(&read), kOk);
      // The time covers the whole exchange, so only a lower bound can be checked.
      EXPECT_GE(MonotonicMs() - start, c.at_least_ms);
    }
  }
}

TEST_F(RtuDriverTest, DelayIsTakenUnderTheBusLock) {
  ASSERT_NO_FATAL_FAILURE(StartLibmodbusSlave());
  constexpr uint32_t kDelayMs = 150;
  SetRequestDelay(kDelayMs);
  ErrorCode results[2] = {kErrModbusTimeout, kErrModbusTimeout};
  const int64_t start = MonotonicMs();
  std::thread callers[2];
  for (int i = 0; i < 2; ++i) {
    // The index is captured by value because the loop goes on changing it; each thread writes only
    // its own element of results.
    callers[i] = std::thread([&, i] {
      ModbusTransaction read = ReadRequest(0, 40001 + i, 1);
      results[i] = driver_.Execute(&read);
    });
  }
  for (std::thread& caller : callers) caller.join();
  // Waits taken outside the lock would overlap and could end after little more than 150 ms. Taken
  // under it they follow one another, 300 ms at least.
  EXPECT_GE(MonotonicMs() - start, 2 * static_cast<int64_t>(kDelayMs));
  EXPECT_EQ(results[0], kOk);
  EXPECT_EQ(results[1], kOk);
}

// A request frame as a gateway relays it, with a fresh CRC.
ModbusTransaction RelayedFrame(const std::string& body_hex) {
  // Everything not set below stays zero, responseLength too, so with kUntilFrameComplete the
  // driver has to find the end of the answer from its bytes.
  ModbusTransaction transaction{};
  const std::vector<uint8_t> body = HexBytes(body_hex);
  // The body needs at least the slave and function bytes, which are read below, and must fit into
  // the request array together with its CRC.
  std::copy(body.begin(), body.end(), transaction.request);
  const uint16_t crc = ModbusCrc16(transaction.request, body.size());
  transaction.request[body.size()] = static_cast<uint8_t>(crc & 0xFF);
  transaction.request[body.size() + 1] = static_cast<uint8_t>(crc >> 8);
  transaction.requestLength = static_cast<uint32_t>(body.size() + 2);
  transaction.slave = body[0];
  transaction.function = body[1];
  return transaction;
}

TEST_F(RtuDriverTest, RelayedFramesReadUntilComplete) {
  ASSERT_NO_FATAL_FAILURE(StartLibmodbusSlave());
  // Three registers from address 2, that is 40003 to 40005, whose values 0x9C43 to 0x9C45 are
  // their own numbers.
  ModbusTransaction read = RelayedFrame("01 03 00 02 00 03");
  ASSERT_EQ(driver_.ExecuteFrame(&read, RtuAnswerMode::kUntilFrameComplete), kOk);
  // Three bytes of head, six of data and two of CRC; the comparison below leaves the CRC out.
  EXPECT_EQ(read.responseLength, 11u);
  EXPECT_EQ(HexText(read.response, 9), "01 03 06 9C 43 9C 44 9C 45");
  EXPECT_EQ(read.valueCount, 0) << "a relayed answer is passed on, not decoded";

  ModbusTransaction write = RelayedFrame("01 06 00 05 12 34");
  ASSERT_EQ(driver_.ExecuteFrame(&write, RtuAnswerMode::kUntilFrameComplete), kOk);
  // The answer to a single register write repeats the request.
  EXPECT_EQ(HexText(write.response, 6), "01 06 00 05 12 34");

  // An exception answer is complete at five bytes: no time-out to wait for.
  ModbusTransaction beyond = RelayedFrame("01 03 03 E8 00 01");
  const int64_t start = MonotonicMs();
  EXPECT_EQ(driver_.ExecuteFrame(&beyond, RtuAnswerMode::kUntilFrameComplete), kErrModbusException);
  // Execute, told to expect 7 bytes, would wait out the time-out here. This mode sees from the
  // function byte that the frame is an exception.
  EXPECT_LT(MonotonicMs() - start, kReadTimeoutMs);
  EXPECT_EQ(beyond.exceptionCode, 2);
  EXPECT_EQ(beyond.responseLength, 5u);
}

TEST_F(RtuDriverTest, RelayedConfigurationFrame) {
  // Function 20 carries its length after the function byte; the fake
  // answers with a scripted frame whose CRC the test computes.
  ModbusTransaction answer = RelayedFrame("05 14 00 03 AA BB CC");
  // RelayedFrame serves here only to add the CRC. The length 00 03 announces AA BB CC, so the
  // frame has 2 + 2 + 3 + 2 = 9 bytes.
  const std::string answer_hex = HexText(answer.request, answer.requestLength);
  // Two good answers for the two reading modes, then one that announces 0xFFFF, or 65535, bytes.
  ASSERT_NO_FATAL_FAILURE(
      StartFakeSlave({"raw=" + answer_hex, "raw=" + answer_hex, "raw=05 14 FF FF"}));

  ModbusTransaction request = RelayedFrame("05 14 00 01 07");
  ASSERT_EQ(driver_.ExecuteFrame(&request, RtuAnswerMode::kUntilFrameComplete), kOk);
  EXPECT_EQ(HexText(request.response, request.responseLength), answer_hex);
  EXPECT_EQ(FakeRequest(), HexText(request.request, request.requestLength));

  // The same with a length the gateway knows: exactly that many bytes.
  request.responseLength = answer.requestLength;
  // The request bytes are unchanged by the first exchange, so the same transaction can be sent
  // again.
  ASSERT_EQ(driver_.ExecuteFrame(&request, RtuAnswerMode::kExpectedLength), kOk);
  EXPECT_EQ(HexText(request.response, request.responseLength), answer_hex);

  // A told length beyond what the record holds is refused, not read.
  EXPECT_EQ(driver_.ExecuteFrame(&request, RtuAnswerMode::kUntilFrameComplete), kErrModbusFunction);
}

TEST_F(RtuDriverTest, InitialisationAppliesTheSerialModeSettings) {
  // The first number ends up in the mode file, the second in the termination file.
  GetDeviceConfig().SetDe30Settings(De30Settings{0, 1});
  // Both files start with other text, so the checks pass only if the driver has written them.
  root_.WriteFile(board::kSerialModeFile, "RS485\n");
  root_.WriteFile(board::kSerialTerminationFile, "DISABLED\n");
  root_.WriteFile(kPortPath, "");
  driver_.InitSerialAccess();
  EXPECT_EQ(root_.ReadFile(board::kSerialModeFile), "0");
  EXPECT_EQ(root_.ReadFile(board::kSerialTerminationFile), "1");

  GetDeviceConfig().SetDe30Settings(De30Settings{1, 1});
  // A changed mode is applied by this call alone, without initialising the serial access again.
  EXPECT_EQ(driver_.ConfigureUartMode(), kOk);
  EXPECT_EQ(root_.ReadFile(board::kSerialModeFile), "1");
}

}  // namespace
