// The RS-232 RTU server on a pseudo-terminal linked as "/dev/ttySP0"; the
// test plays the client on the other end of the line.
#include "modbus_slave/modbus_rtu_server.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "app/device_config.h"
#include "runtime/thread.h"
#include "runtime/timer.h"
#include "support/active_root_test.h"
#include "support/hex_bytes.h"
#include "support/modbus_slave_frames.h"
#include "support/pty_pair.h"
#include "support/wait.h"

namespace {

constexpr int kReplyLimitMs = 2000;
// A test that expects silence waits this long in full, so it is much shorter than the limit for a
// reply.
constexpr int kNoReplyMs = 300;
constexpr uint32_t kServerThreadId = 99;

// The thread passes its argument as a plain integer, so the server's pointer travels in it. The
// server has to outlive the thread, which TearDown ensures by stopping the thread first.
uint32_t ServeOnThread(StopRequest* stop_request, uintptr_t argument) {
  return reinterpret_cast<ModbusRtuServer*>(argument)->Run(stop_request, kServerThreadId);
}

class ModbusRtuServerTest : public ActiveRootTest {
 protected:
  void SetUp() override {
    ActiveRootTest::SetUp();
    // Address and serial settings are shared by the process. Setting them again keeps the 19200
    // baud of the reopening test out of the others.
    GetDeviceConfig().UpdateDeviceInfo([](DeviceInfo* info) {
      info->rtu_address = 1;
      info->bridge = 0;
    });
    PeripheralSettings peripherals;
    SetPeripheralSettingsDefaults(&peripherals);
    GetDeviceConfig().SetPeripheralSettings(peripherals);
    ASSERT_TRUE(line_.ok());
  }
  void TearDown() override {
    // The server must stop while the board root it logs to is still there.
    task_.Stop();
    ActiveRootTest::TearDown();
  }
  // Links the port before the thread starts, so the first look finds it, and returns once the
  // server has logged it. A failed ASSERT leaves just this helper, so tests call it inside
  // ASSERT_NO_FATAL_FAILURE.
  void StartServer(bool with_port = true) {
    if (with_port) {
      ASSERT_TRUE(root_.LinkDevice(kRs232PortPath, line_.slave_path()));
    }
    ASSERT_EQ(task_.Start(ServeOnThread, reinterpret_cast<uintptr_t>(server_.get())), kOk);
    if (with_port) {
      ASSERT_TRUE(
          root_.WaitForLogLine("MB RS232: Serial Port Detected. Open port.", kReplyLimitMs));
    }
  }
  // Sends a frame (hex, CRC included) and returns the reply burst as hex.
  std::string Exchange(const std::string& frame, int first_byte_ms = kReplyLimitMs) {
    const std::vector<uint8_t> bytes = HexBytes(frame);
    EXPECT_TRUE(line_.Send(std::string(bytes.begin(), bytes.end())));
    return Reply(first_byte_ms);
  }
  std::string Reply(int first_byte_ms = kReplyLimitMs) {
    // Waits for a first byte and then collects until the line is quiet for 50 ms. Silence gives an
    // empty string.
    const std::string burst = line_.ReceiveBurst(first_byte_ms, 50);
    return HexText(reinterpret_cast<const uint8_t*>(burst.data()), burst.size());
  }

  PtyPair line_;
  std::unique_ptr<ModbusRtuServer> server_{new ModbusRtuServer};
  Thread task_;
};

TEST_F(ModbusRtuServerTest, ReadIsAnsweredWithItsOwnCrc) {
  ASSERT_NO_FATAL_FAILURE(StartServer());
  EXPECT_EQ(Exchange("01 03 00 00 00 01 84 0A"), "01 03 02 00 09 78 42");
}

TEST_F(ModbusRtuServerTest, FramesAreToldApartByTheirLengthRules) {
  ASSERT_NO_FATAL_FAILURE(StartServer());
  // Function 16 with 2 registers: 13 bytes.
  EXPECT_EQ(Exchange(WithCrc("01 10 03 E7 00 02 04 00 05 00 06")), WithCrc("01 10 03 E7 00 02"));
  // The server reads eight bytes first and works out the rest from them: 7 + 4 data bytes + 2 of
  // CRC = 13, so five more. For function 20 below it is 4 + 3 + 2 = 9, so one more.
  EXPECT_TRUE(LogHas("MB RS232: Try to read more 5 bytes for SET MUL HREG command ..."));
  EXPECT_EQ(Exchange(WithCrc("01 03 03 E7 00 02")), WithCrc("01 03 04 00 05 00 06"));
  // Function 20 with L = 3: 9 bytes.
  EXPECT_EQ(Exchange(WithCrc("01 14 00 03 07 01 02")), WithCrc("01 14 00 00"));
  EXPECT_TRUE(LogHas("MB RS232: Try to read more 1 bytes for TAVRO CMD command ..."));
  // A frame that arrives in pieces, with gaps below the byte time-out.
  const std::vector<uint8_t> frame = HexBytes("01 03 00 00 00 01 84 0A");
  // Three bytes do not reach the first eight, so the server has to keep them through the pause and
  // join the other five to them.
  ASSERT_TRUE(line_.Send(std::string(frame.begin(), frame.begin() + 3)));
  SleepMs(200);
  ASSERT_TRUE(line_.Send(std::string(frame.begin() + 3, frame.end())));
  EXPECT_EQ(Reply(), "01 03 02 00 09 78 42");
}

TEST_F(ModbusRtuServerTest, WrongCrcOrUnservedFunctionGetsNoReply) {
  ASSERT_NO_FATAL_FAILURE(StartServer());
  // The last byte is 0B instead of 0A. The CRC travels low byte first, so 84 0B is logged as 0xb84
  // and the computed one as 0xa84.
  EXPECT_EQ(Exchange("01 03 00 00 00 01 84 0B", kNoReplyMs), "");
  EXPECT_TRUE(LogHas("[ERROR] MB RS232: Wrong Modbus RTU Request CRC. 0xa84 != 0xb84"));
  // The CRC is right this time, so the frame gets as far as the parser. The refusal there leads to
  // silence too, not to an exception reply.
  EXPECT_EQ(Exchange(WithCrc("01 07 00 00 00 00"), kNoReplyMs), "");
  EXPECT_TRUE(LogHas("[ERROR] MB RS232: Failed to parse Modbus RTU request. ec = 1903"));
  EXPECT_EQ(Exchange("01 03 00 00 00 01 84 0A"), "01 03 02 00 09 78 42");
}

TEST_F(ModbusRtuServerTest, RegisterErrorsAndOtherSlavesGetExceptions) {
  ASSERT_NO_FATAL_FAILURE(StartServer());
  // Three registers from 40001 run into the write-only 40002. The next request names slave 9 while
  // the device is number 1 with bridge at 0; it is answered under the number it asked for.
  EXPECT_EQ(Exchange(WithCrc("01 03 00 00 00 03")), WithCrc("01 83 02"));
  EXPECT_TRUE(LogHas("[ERROR] MB RS232: Failed to process Modbus request for HOST. ec = 1906"));
  EXPECT_EQ(Exchange(WithCrc("09 03 00 00 00 01")), WithCrc("09 83 02"));
  EXPECT_TRUE(LogHas("[ERROR] MB RS232: Request to incorrect RTU #9"));
}

TEST_F(ModbusRtuServerTest, ASettingsChangeReopensThePort) {
  ASSERT_NO_FATAL_FAILURE(StartServer());
  EXPECT_EQ(Exchange("01 03 00 00 00 01 84 0A"), "01 03 02 00 09 78 42");
  // Changed while the server is running. Both log lines are awaited before the next frame, which
  // could otherwise be lost while the port is being reopened. The client end needs no change,
  // since a pseudo-terminal has no real line speed.
  GetDeviceConfig().UpdatePeripheralSettings(
      [](PeripheralSettings* settings) { settings->rs232.baud_rate = 19200; });
  ASSERT_TRUE(
      root_.WaitForLogLine("MB RS232: Serial Port Settings changed. Re-Open port.", kReplyLimitMs));
  ASSERT_TRUE(root_.WaitForLogLine("MB RS232: Settings: /dev/ttySP0 19200 8N1", kReplyLimitMs));
  EXPECT_EQ(Exchange("01 03 00 00 00 01 84 0A"), "01 03 02 00 09 78 42");
}

TEST_F(ModbusRtuServerTest, NoiseOnTheLineIsDroppedAndServingGoesOn) {
  ASSERT_NO_FATAL_FAILURE(StartServer());
  std::string noise;
  // A fixed pattern, so a failure can be repeated: 11, 48, 85 and so on. As 37 is odd, all 256
  // byte values occur before the sequence repeats.
  for (int i = 0; i < 300; ++i) noise += static_cast<char>((i * 37 + 11) & 0xFF);
  ASSERT_TRUE(line_.Send(noise));
  // Whatever the noise got, until the line has been quiet for longer than
  // the byte time-out, so the server has dropped any frame it began.
  line_.ReceiveBurst(1100, 1100);
  EXPECT_EQ(Exchange("01 03 00 00 00 01 84 0A"), "01 03 02 00 09 78 42");
}

TEST_F(ModbusRtuServerTest, WithoutTheDeviceItWaitsAndStillStopsAtOnce) {
  ASSERT_NO_FATAL_FAILURE(StartServer(false));
  ASSERT_TRUE(root_.WaitForLogLine("MB RS232: Port [/dev/ttySP0] not detected.", kReplyLimitMs));
  // The stop arrives while the server is waiting for the port to appear. Finishing within a second
  // shows that the wait can be interrupted.
  const int64_t start = MonotonicMs();
  EXPECT_EQ(task_.Stop(), kOk);
  EXPECT_LT(MonotonicMs() - start, 1000);
  EXPECT_TRUE(LogHas("MB RS232: Modbus RTU Server thread stopped"));
}

}  // namespace
