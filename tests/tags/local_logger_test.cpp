/*
 * Runs single passes of the local logger over tags backed by a real register map and a temporary
 * board tree. Tests set input files, add tags and user registers, then call RunPass, which reads
 * values through map_ and collects records in records_. Results are checked both in the tag table
 * and in the collected records.
 */
#include "tags/local_logger.h"

#include <gtest/gtest.h>

#include "app/uptime.h"
#include "modbus_slave/local_register_map.h"
#include "support/tag_record_collector.h"
#include "support/test_device_root.h"
#include "tags/user_register_table.h"
#include "tags/value_bits.h"

namespace {

bool AlwaysRunning() { return true; }

class LocalLoggerTest : public ::testing::Test {
 protected:
  void SetUp() override { root_.Activate(); }

  // Returns nothing because a fatal assertion needs a void function; a failure leaves only this
  // helper, not the test.
  void AddTag(int16_t id, uint8_t type, int32_t addr, uint8_t polled = 1) {
    TagConfig config;
    config.id = id;
    config.type = type;
    config.addr = addr;
    config.isPollingEnabled = polled;
    config.isLogEnabled = 1;
    ASSERT_EQ(tags_.AddTag(&config), kOk);
  }

  void RunPass() {
    // A new logger is built for each pass, so what lasts between passes is in the fixture's tables
    // and collector.
    LoggerEnvironment environment;
    environment.tags = &tags_;
    environment.records = records_.Writer();
    environment.running = AlwaysRunning;
    LocalLogger logger(environment, [this](int32_t address, uint32_t* value) {
      return map_.Read(address, value);
    });
    logger.RunPass(nullptr);
  }

  Tag TagWithId(int16_t id) {
    Tag tag;
    // This function returns a value, so the check cannot be fatal; when the tag is missing, the
    // later comparisons see a default Tag.
    EXPECT_TRUE(tags_.FindTag(static_cast<uint16_t>(id), &tag));
    return tag;
  }

  TestDeviceRoot root_;
  TagTable tags_;
  UserRegisterTable user_registers_;
  // The map is built from the two tables and must be declared after them, as members are
  // initialized in declaration order.
  LocalRegisterMap map_{tags_, user_registers_};
  TagRecordCollector records_;
};

TEST_F(LocalLoggerTest, ReadsLocalTagsFromTheRegisterMap) {
  root_.WriteFile(board::kAnalogInputFile, "1700\n");
  // Inputs are active low, so '0' means on and tag 2 reads 1.
  root_.SetGpio(2, '0');
  // Uptime is shared by the process, so the difference is added to reach 70000. That is above
  // 65535, which shows the register is read as a full 32-bit value.
  AddUptime(70000 - GetUptime());
  AddTag(1, kTagAnalogInput, 30004);
  AddTag(2, kTagDigitalInput, 10001);
  AddTag(3, kTagHoldingRegister, 40109);  // the uptime, one 32-bit value
  AddTag(4, kTagHoldingRegister, 40004);  // not in the map
  AddTag(5, kTagHoldingRegister, 40200);  // a LoRa sensor value, set by its sensor pass
  // The last argument turns polling off, so this tag stays unread although tag 1 reads the same
  // address.
  AddTag(6, kTagAnalogInput, 30004, 0);
  AddTag(7, kTagModbusRtu, 30004);  // read by the Modbus RTU logger
  RunPass();

  const struct {
    int16_t id;
    uint8_t status;
    uint32_t raw;
  } expected[] = {
      {1, kStatusValid, 10},          {2, kStatusValid, 1}, {3, kStatusValid, 70000},
      {4, kStatusLocalReadFailed, 0}, {5, kStatusValid, 0}, {6, kStatusNotRead, 0},
      {7, kStatusNotRead, 0},
  };
  for (const auto& tag : expected) {
    EXPECT_EQ(TagWithId(tag.id).runtime.status, tag.status) << tag.id;
    EXPECT_EQ(TagWithId(tag.id).runtime.rawValue, tag.raw) << tag.id;
  }
  EXPECT_EQ(TagWithId(3).runtime.calcValue, 70000.0f);
  // Tag 5 is valid too, but its value is still 0, so it adds no record.
  ASSERT_EQ(records_.data().size(), 3u) << "the three tags with a new value";
  EXPECT_EQ(records_.data()[0].tag_id, 1);
  EXPECT_EQ(records_.data()[2].raw_value, 70000.0f);
}

TEST_F(LocalLoggerTest, ACalculatedTagTakesTheFloatOfItsExpression) {
  // Tag 1 must come before tag 2: the expression uses its calculated value, which is set earlier
  // in the same pass.
  AddTag(1, kTagAnalogInput, 30004);
  root_.WriteFile(board::kAnalogInputFile, "1700\n");
  AddTag(2, kTagCalculated, 45100);
  UserRegister item;
  item.addr = 45100;
  item.exp[0] = 1;
  item.exp[1] = 3;  // multiplied by tag 1's calculated value
  item.exp[2] = 1;
  ASSERT_EQ(user_registers_.AddUserRegister(&item), kOk);
  RunPass();  // tag 1 gets its value; tag 2 then reads 10 x 10
  EXPECT_EQ(TagWithId(2).runtime.status, kStatusValid);
  // The raw word holds the bit pattern of the float 100, not the integer 100.
  EXPECT_EQ(TagWithId(2).runtime.rawValue, BitsFromFloat(100.0f));
  EXPECT_EQ(TagWithId(2).runtime.calcValue, 100.0f);
  ASSERT_EQ(records_.data().size(), 2u);
  EXPECT_EQ(records_.data()[1].raw_value, 100.0f) << "the record holds the float itself";
}

}  // namespace
