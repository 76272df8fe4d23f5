// The Modbus TCP logger's pass with the device replaced by scripted results;
// its runs against a real libmodbus server are in modbus_logger_peer_test.cpp.
#include "tags/modbus_tcp_logger.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "support/config_root.h"
#include "support/hex_bytes.h"
#include "support/tag_record_collector.h"
#include "tags/modbus_master_access.h"

namespace {

// Keeps the pass from being stopped early, so that the scripted result alone decides how a request
// ends.
bool AlwaysRunning() { return true; }

// The tags, the collected records and the request texts live as long as one test, while RunPass
// builds a new logger on each call. A second pass therefore meets the tag status left by the
// first.
class ModbusTcpLoggerTest : public ConfigRootTest {
 protected:
  void AddTcpTag(int16_t id, int32_t reg, uint8_t value_type, uint8_t polled = 1) {
    TagConfig config;
    config.id = id;
    config.type = kTagModbusTcp;
    config.mbRtu = 3;
    config.mbReg = reg;
    config.mbValType = value_type;
    config.isPollingEnabled = polled;
    config.isLogEnabled = 1;
    config.mbTcpRemotePort = 1502;
    strcpy(config.mbTcpRemoteAddr, "plc.local");
    ASSERT_EQ(tags_.AddTag(&config), kOk);
  }

  // Every request ends with `result`; a 0 gets the answer `answer` (hex,
  // unit id and PDU as a Modbus TCP device sends it).
  void RunPass(ErrorCode result, const std::string& answer = "", uint8_t exception = 0) {
    LoggerEnvironment environment;
    environment.tags = &tags_;
    environment.records = records_.Writer();
    environment.running = AlwaysRunning;
    // Takes the place of the exchange with the device. A 0 still goes through AcceptTcpAnswer, so
    // the scripted bytes are judged by the production code and not by the test.
    ModbusTcpLogger logger(environment, [&](const char* address, int32_t port,
                                            ModbusTransaction* transaction, const StopRequest*) {
      requests_.push_back(std::string(address) + ":" + std::to_string(port) + " " +
                          HexText(transaction->request, RequestBodyLength(*transaction)));
      // Set before the early return, because the status for kErrModbusException depends on the
      // code: 2 becomes kStatusIllegalAddress.
      transaction->exceptionCode = exception;
      if (result != kOk) return result;
      const std::vector<uint8_t> bytes = HexBytes(answer);
      if (!bytes.empty()) memcpy(transaction->response, bytes.data(), bytes.size());
      return AcceptTcpAnswer(transaction, static_cast<uint32_t>(bytes.size()));
    });
    logger.RunPass(nullptr);
  }

  uint8_t StatusOf(int16_t id) {
    Tag tag;
    EXPECT_TRUE(tags_.FindTag(static_cast<uint16_t>(id), &tag));
    return tag.runtime.status;
  }

  TagTable tags_;
  TagRecordCollector records_;
  std::vector<std::string> requests_;
};

TEST_F(ModbusTcpLoggerTest, OneRequestPerTagWithItsRegisterCount) {
  AddTcpTag(1, 40001, kValueFloat);
  AddTcpTag(2, 40010, kValueInt, 0);
  AddTcpTag(3, 20001, kValueInt);  // in no range: nothing is sent
  // The answer is unit 3, function 3, four data bytes, then 40 48 F5 C3, the big-endian float
  // 3.14.
  RunPass(kOk, "03 03 04 40 48 F5 C3");
  // Register 40001 goes out as address 00 00, and a float takes two registers, hence the count 00
  // 02. The unpolled tag 2 sends nothing and keeps kStatusNotRead.
  EXPECT_EQ(requests_, (std::vector<std::string>{"plc.local:1502 03 03 00 00 00 02"}));
  EXPECT_EQ(StatusOf(1), kStatusValid);
  EXPECT_EQ(StatusOf(2), kStatusNotRead);
  EXPECT_EQ(StatusOf(3), kStatusCommError);
  ASSERT_EQ(records_.data().size(), 1u);
  EXPECT_FLOAT_EQ(records_.data()[0].calculated_value, 3.14f);
}

TEST_F(ModbusTcpLoggerTest, StatusOfEachFailure) {
  AddTcpTag(1, 40001, kValueInt);
  const struct {
    ErrorCode result;
    uint8_t exception;
    uint8_t status;
  } cases[] = {
      {kErrModbusException, 2, kStatusIllegalAddress},
      {kErrReceiveTimeout, 0, kStatusNoResponse},
      {kErrConnectTimeout, 0, kStatusConnectFailed},
      {kErrClientNoSocket, 0, kStatusConnectFailed},
      {kErrMbapTransaction, 0, kStatusCommError},
  };
  // The same tag serves for each row, so a pass has to replace the status that the row before it
  // left behind.
  for (const auto& test : cases) {
    RunPass(test.result, "", test.exception);
    EXPECT_EQ(StatusOf(1), test.status) << test.result;
  }
}

}  // namespace
