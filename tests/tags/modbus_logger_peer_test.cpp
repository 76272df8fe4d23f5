// The Modbus RTU and TCP data loggers against the libmodbus slave on a
// pseudo-terminal linked as "/dev/ttyHS0" and the libmodbus TCP server on
// loopback (tools/libmodbus_peer.h: holding register a reads 40001 + a,
// addresses from 1000 on give exception 2).
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <string>

#include "app/device_config.h"
#include "app/statistics.h"
#include "modbus_slave/local_register_map.h"
#include "support/modbus_peer_test.h"
#include "support/tag_record_collector.h"
#include "tags/modbus_rs485_driver.h"
#include "tags/modbus_rtu_logger.h"
#include "tags/modbus_tcp_driver.h"
#include "tags/modbus_tcp_logger.h"

namespace {

// The request to the silent slave has to run into this timeout, so a short one keeps the pass
// quick.
constexpr int32_t kReadTimeoutMs = 200;

bool AlwaysRunning() { return true; }

// Runs one logger pass against a live peer and then looks at the tag table. A test adds its tags
// first and then calls RunRtuPass or RunTcpPass; the logger works on tags_ through a pointer, so
// status and raw value can be read back once the pass returns.
class ModbusLoggerPeerTest : public ModbusPeerTest {
 protected:
  void SetUp() override {
    ModbusPeerTest::SetUp();
    // A skip in the base class only ends the base SetUp, so without this check the device settings
    // would still be changed.
    if (IsSkipped()) return;
    PeripheralSettings peripherals;
    SetPeripheralSettingsDefaults(&peripherals);
    peripherals.rs485.read_timeout_ms = kReadTimeoutMs;
    GetDeviceConfig().SetPeripheralSettings(peripherals);
    GetDeviceConfig().UpdateDeviceInfo([](DeviceInfo* info) {
      info->rtu_request_delay_ms = 0;
      info->tcp_request_delay_ms = 0;
    });
  }

  // The ASSERT leaves only this helper when a tag is refused; the calling test is marked failed
  // but goes on.
  void AddTag(int16_t id, uint8_t type, uint8_t slave, int32_t reg, uint8_t value_type,
              int32_t port = 0) {
    TagConfig config;
    config.id = id;
    config.type = type;
    config.mbRtu = slave;
    config.mbReg = reg;
    config.mbValType = value_type;
    config.isLogEnabled = 1;
    config.mbTcpRemotePort = port;
    strcpy(config.mbTcpRemoteAddr, "127.0.0.1");
    ASSERT_EQ(tags_.AddTag(&config), kOk);
  }

  LoggerEnvironment Environment() {
    LoggerEnvironment environment;
    environment.tags = &tags_;
    environment.records = records_.Writer();
    environment.running = AlwaysRunning;
    return environment;
  }

  void RunRtuPass() {
    // The peer comes first because it creates the link at the serial device path, and the text it
    // reports must be that path.
    ASSERT_EQ(StartPeer("libmodbus-rtu-slave", {"--link", root_.PathOf("/dev/ttyHS0")}),
              root_.PathOf("/dev/ttyHS0"));
    rtu_driver_.InitSerialAccess();
    ModbusRtuLogger logger(Environment(), [this](ModbusTransaction* transaction) {
      return rtu_driver_.Execute(transaction);
    });
    // The plan is built from the tags present now, so tags added after this call would not be
    // read.
    logger.RebuildPlan(128);
    logger.RunPass(nullptr);
  }

  void RunTcpPass() {
    ModbusTcpLogger logger(Environment(),
                           [this](const char* address, int32_t port, ModbusTransaction* transaction,
                                  const StopRequest* stop) {
                             return tcp_driver_.Execute(address, port, transaction, stop);
                           });
    logger.RunPass(nullptr);
  }

  // atoi gives 0 for text that is no number, which the caller's check for a port above 0 catches.
  int32_t StartTcpServer() { return atoi(StartPeer("libmodbus-tcp-server", {}).c_str()); }

  // Returns a copy of the tag as it is now, or a default Tag along with a test failure if the id
  // is unknown.
  Tag TagWithId(int16_t id) {
    Tag tag;
    EXPECT_TRUE(tags_.FindTag(static_cast<uint16_t>(id), &tag));
    return tag;
  }

  TagTable tags_;
  TagRecordCollector records_;
  ModbusRS485Driver rtu_driver_;
  ModbusTcpDriver tcp_driver_;
};

TEST_F(ModbusLoggerPeerTest, AllOf128ConsecutiveRtuTagsAreRead) {
  // 128 registers are more than the 125 that fit in one request, so this pass also covers a split
  // read.
  for (int16_t i = 0; i < 128; ++i) AddTag(i + 1, kTagModbusRtu, 1, 40001 + i, kValueUint);
  // The counters are not reset here, so the tests compare them with their value before the pass.
  const uint32_t failures = GetStatistics().failed_requests.load();
  RunRtuPass();
  for (int16_t i = 0; i < 128; ++i) {
    const Tag tag = TagWithId(i + 1);
    EXPECT_EQ(tag.runtime.status, kStatusValid) << tag.config.mbReg;
    EXPECT_EQ(tag.runtime.rawValue, static_cast<uint32_t>(40001 + i));
  }
  EXPECT_EQ(GetStatistics().failed_requests.load(), failures);
  EXPECT_EQ(records_.data().size(), 128u);
}

TEST_F(ModbusLoggerPeerTest, RtuExceptionAndSilentSlave) {
  AddTag(1, kTagModbusRtu, 1, 41001, kValueInt);  // beyond the slave's table
  AddTag(2, kTagModbusRtu, 5, 40001, kValueInt);  // nobody answers slave 5
  AddTag(3, kTagModbusRtu, 1, 40011, kValueLong);
  Statistics& statistics = GetStatistics();
  const uint32_t exceptions = statistics.exception_responses.load();
  const uint32_t failures = statistics.failed_requests.load();
  RunRtuPass();
  EXPECT_EQ(TagWithId(1).runtime.status, kStatusIllegalAddress);
  EXPECT_EQ(TagWithId(2).runtime.status, kStatusNoResponse);
  EXPECT_EQ(TagWithId(3).runtime.status, kStatusValid);
  // The first register is the high word: 40011 in the upper 16 bits, 40012 in the lower.
  EXPECT_EQ(TagWithId(3).runtime.rawValue, (40011u << 16) | 40012u);
  EXPECT_EQ(statistics.exception_responses.load() - exceptions, 1u);
  // Two tags fail but this counter rises by one, so an exception answer is not counted as a failed
  // request as well.
  EXPECT_EQ(statistics.failed_requests.load() - failures, 1u);
  uint32_t register_40116 = 0;
  ASSERT_EQ(ReadLocalRegister(40116, &register_40116), kOk);
  // The local register shows the low 16 bits of the running total, not the increase during this
  // test.
  EXPECT_EQ(register_40116, statistics.exception_responses.load() & 0xFFFF);
}

TEST_F(ModbusLoggerPeerTest, TcpTagsOneRequestEach) {
  const int32_t port = StartTcpServer();
  ASSERT_GT(port, 0);
  AddTag(1, kTagModbusTcp, 1, 40001, kValueUint, port);
  // Slave 7 sits behind the same address and port as slave 1, so it must share the connection
  // counted below.
  AddTag(2, kTagModbusTcp, 7, 30011, kValueUlong, port);
  AddTag(3, kTagModbusTcp, 1, 41001, kValueInt, port);
  RunTcpPass();
  EXPECT_EQ(TagWithId(1).runtime.status, kStatusValid);
  EXPECT_EQ(TagWithId(1).runtime.rawValue, 40001u);
  EXPECT_EQ(TagWithId(2).runtime.status, kStatusValid);
  EXPECT_EQ(TagWithId(2).runtime.rawValue, (30011u << 16) | 30012u);
  EXPECT_EQ(TagWithId(3).runtime.status, kStatusIllegalAddress);
  EXPECT_EQ(tcp_driver_.ConnectionCount(), 1u) << "one connection per device";
  // The tag that got the exception leaves no record.
  EXPECT_EQ(records_.data().size(), 2u);
}

}  // namespace
