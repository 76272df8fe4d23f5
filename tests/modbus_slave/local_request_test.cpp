// The device's own answers, from the register map on a board root.
#include "modbus_slave/local_request.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <memory>
#include <string>
#include <vector>

#include "app/device_config.h"
#include "modbus_slave/modbus_request.h"
#include "push/push_settings.h"
#include "support/active_root_test.h"
#include "support/hex_bytes.h"
#include "support/modbus_slave_frames.h"

namespace {

class LocalRequestTest : public ActiveRootTest {
 protected:
  // The configuration is shared by the process, so the push settings go back to their defaults
  // here; a period written by another test would otherwise still be in force.
  void SetUp() override {
    ActiveRootTest::SetUp();
    PushSettings push;
    SetPushSettingsDefaults(&push);
    GetDeviceConfig().SetPushSettings(push);
  }

  // The reply to a request (hex, without CRC); *result gets the processing's code.
  std::string Answer(const std::string& request, ErrorCode* result = nullptr) {
    const std::vector<uint8_t> bytes = HexBytes(request);
    // EXPECT, because ASSERT cannot be used in a function that returns a value. The same record
    // serves every call of a test, which works because parsing clears it first. The reply text
    // handed back includes its CRC.
    EXPECT_EQ(ParseModbusRequest(bytes.data(), static_cast<uint32_t>(bytes.size()), record_.get()),
              kOk)
        << request;
    const ErrorCode processed = ProcessLocalRequest(record_.get());
    if (result != nullptr) *result = processed;
    return HexText(record_->response, record_->responseLength);
  }

  uint32_t ReadRegister(const std::string& request) {
    const std::string reply = Answer(request);
    const std::vector<uint8_t> bytes = HexBytes(reply);
    // A one-register reply is slave, function, byte count, high byte, low byte, so the value is in
    // bytes 3 and 4. The fallback lies outside 16 bits and cannot equal a register value.
    return bytes.size() >= 5 ? static_cast<uint32_t>(bytes[3] << 8 | bytes[4]) : 0xFFFFFFFF;
  }

  std::unique_ptr<ModbusTransaction> record_{new ModbusTransaction};
};

// One request with its expected answer. A failure is answered with the function plus 0x80 and an
// exception code: 2 for an unmapped register, 3 for a missing value or a bad quantity. The result
// holds the internal code behind that exception.
struct ReplyCase {
  const char* request;
  const char* reply;  // without CRC
  ErrorCode result;
};

TEST_F(LocalRequestTest, RepliesAndExceptions) {
  // The four inputs then read 1, 0, 1, 1. Packed least significant bit first that is 1 + 4 + 8 =
  // 0x0D, the data byte expected from function 02.
  root_.SetGpio(2, '0');   // input 1 active (low)
  root_.SetGpio(21, '1');  // input 2 off
  root_.SetGpio(22, '0');  // input 3 active
  root_.SetGpio(7, '1');   // 10004 reads 1 on '1'
  root_.SetGpio(56, '1');  // the output on
  const ReplyCase cases[] = {
      {"01 03 00 00 00 01", "01 03 02 00 09", kOk},
      // 40002 (the control register) is write-only.
      {"01 03 00 00 00 03", "01 83 02", kErrRegisterNotMapped},
      {"01 03 00 02 00 01", "01 03 02 00 00", kOk},
      {"01 02 00 00 00 04", "01 02 01 0D", kOk},
      {"01 01 00 00 00 01", "01 01 01 01", kOk},
      {"01 01 00 00 00 02", "01 81 02", kErrRegisterNotMapped},
      {"01 04 00 02 00 01", "01 04 02 2E E0", kOk},  // supply voltage 12000
      // A tag register without a tag has no value.
      {"01 03 17 6F 00 02", "01 83 03", kErrRegisterNoValue},
      // Not whole, or beyond the limits: exception 3, nothing read.
      {"01 03 00 00 00 00", "01 83 03", kErrWriteCount},
      {"01 03 00 00 00 7E", "01 83 03", kErrWriteCount},
      {"01 01 00 00 FF FF", "01 81 03", kErrWriteCount},
      {"01 10 03 E7 00 02 02 00 01", "01 90 03", kErrWriteCount},
      {"01 0F 00 00 00 00 00", "01 8F 03", kErrWriteCount},
      // No register of one kind is served under another.
      {"01 01 27 10 00 01", "01 81 02", kErrRegisterNotMapped},  // not discrete input 1
      {"01 01 27 0E 00 04", "01 81 02", kErrRegisterNotMapped},  // 9999.. runs into 10001
      {"01 04 27 0E 00 03", "01 84 02", kErrRegisterNotMapped},  // 39999.. runs into 40001
      {"01 05 9C 40 FF 00", "01 85 02", kErrRegisterNotMapped},  // not the control register
      {"01 06 00 00 00 01", "01 86 02", kErrRegisterNotMapped},  // 40001 is read-only
      // Slave 0 is answered as the device's own number.
      {"00 03 00 00 00 01", "00 03 02 00 09", kOk},
      {"01 14 00 01 05", "01 14 00 00", kOk},  // no command handlers in this build
  };
  for (const ReplyCase& c : cases) {
    // No row expects 99, so a result that was never set would show up.
    ErrorCode result = 99;
    EXPECT_EQ(Answer(c.request, &result), WithCrc(c.reply)) << c.request;
    EXPECT_EQ(result, c.result) << c.request;
  }
}

TEST_F(LocalRequestTest, SingleCoilWriteSwitchesTheOutput) {
  // A single write is echoed whole, while the multiple write below is answered with address and
  // quantity but without its data.
  EXPECT_EQ(Answer("01 05 00 00 FF 00"), WithCrc("01 05 00 00 FF 00"));
  EXPECT_EQ(root_.ReadFile("/sys/class/gpio/gpio56/value"), "1");
  EXPECT_EQ(Answer("01 0F 00 00 00 01 01 00"), WithCrc("01 0F 00 00 00 01"));
  EXPECT_EQ(root_.ReadFile("/sys/class/gpio/gpio56/value"), "0");
}

TEST_F(LocalRequestTest, GeneralPurposeRegistersKeepWhatIsWritten) {
  // 0x03E7 is 999, counted from 40001, which makes the first register 41000.
  EXPECT_EQ(Answer("01 10 03 E7 00 03 06 00 07 12 34 FF FF"), WithCrc("01 10 03 E7 00 03"));
  EXPECT_EQ(Answer("01 03 03 E7 00 03"), WithCrc("01 03 06 00 07 12 34 FF FF"));
  EXPECT_EQ(Answer("01 06 04 4A AB CD"), WithCrc("01 06 04 4A AB CD"));  // 41099
  EXPECT_EQ(ReadRegister("01 03 04 4A 00 01"), 0xABCDu);
}

TEST_F(LocalRequestTest, WritesStopAtTheFirstRegisterOutsideTheMap) {
  // Both registers start at 0, so the 1 and 2 found at the end must come from the refused request.
  // Writing goes register by register with no rollback: those ahead of the failing one keep their
  // new values.
  Answer("01 06 04 49 00 00");  // 41098
  Answer("01 06 04 4A 00 00");  // 41099
  ErrorCode result = kOk;
  // 41098, 41099, then 41100 which is not writable.
  EXPECT_EQ(Answer("01 10 04 49 00 03 06 00 01 00 02 00 03", &result), WithCrc("01 90 02"));
  EXPECT_EQ(result, kErrRegisterNotMapped);
  EXPECT_EQ(ReadRegister("01 03 04 49 00 01"), 1u);
  EXPECT_EQ(ReadRegister("01 03 04 4A 00 01"), 2u);
}

TEST_F(LocalRequestTest, AWriteWhoseByteCountLiesTouchesNoRegister) {
  Answer("01 06 03 E7 00 05");  // 41000 = 5
  // One register needs two data bytes, but the byte count says four and four do follow. The
  // disagreement with the quantity is caught before writing starts, so 41000 keeps its 5.
  EXPECT_EQ(Answer("01 10 03 E7 00 01 04 00 09 00 09"), WithCrc("01 90 03"));
  EXPECT_EQ(ReadRegister("01 03 03 E7 00 01"), 5u);
}

TEST_F(LocalRequestTest, PushPeriodWrittenInOneRequest) {
  // 0x0092 is 146, hence 40147 and 40148. The two halves are applied together as 0x000186A0 =
  // 100000, and the file already holds the period when the reply is ready.
  EXPECT_EQ(Answer("01 10 00 92 00 02 04 00 01 86 A0"), WithCrc("01 10 00 92 00 02"));
  const PushSettings push = GetDeviceConfig().GetPushSettings();
  EXPECT_EQ(push.period_s, 100000);
  EXPECT_EQ(push.offset_s, 0);
  const std::string saved = root_.ReadConfig("push_data_info.txt");
  EXPECT_NE(saved.find("100000"), std::string::npos) << saved;
  EXPECT_EQ(Answer("01 03 00 92 00 02"), WithCrc("01 03 04 00 01 86 A0"));
}

TEST_F(LocalRequestTest, AMissingBoardFileIsASlaveDeviceFailure) {
  // Without the file the coil read fails with -1, which turns into exception 4 instead of the 2 or
  // 3 given for address and quantity errors.
  unlink(root_.PathOf("/sys/class/gpio/gpio56/value").c_str());
  ErrorCode result = kOk;
  EXPECT_EQ(Answer("01 01 00 00 00 01", &result), WithCrc("01 81 04"));
  EXPECT_EQ(result, static_cast<ErrorCode>(-1));
}

TEST_F(LocalRequestTest, AnUnservedFunctionIsIllegal) {
  // The record is filled by hand because the parser refuses function 7 and would not deliver it.
  // Processing must still answer: 7 + 0x80 = 0x87, exception 1.
  ClearTransaction(record_.get());
  record_->slave = 1;
  record_->function = 7;
  EXPECT_EQ(ProcessLocalRequest(record_.get()), kErrModbusFunction);
  EXPECT_EQ(HexText(record_->response, record_->responseLength), WithCrc("01 87 01"));
}

}  // namespace
