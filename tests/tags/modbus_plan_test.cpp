/*
 * Checks how a tag list becomes a plan of read requests. BuildModbusPlan groups the polled RTU
 * tags by slave into items, lists the registers they need, and joins neighbouring registers into
 * reads within the packet and protocol limits. Each planned tag then points into the reads by
 * index and offset. The tests compare the reads as short texts and also pass them through
 * BuildReadRequest, so a read that could not be sent shows up here.
 */
#include "tags/modbus_plan.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/hex_bytes.h"
#include "tags/modbus_master_access.h"
#include "tags/modbus_reading.h"

namespace {

// Polling is left at the default of Tag, which counts as enabled; a test that wants an unpolled
// tag clears it itself.
Tag RtuTag(int16_t id, uint8_t slave, int32_t reg, uint8_t value_type = kValueInt,
           uint8_t register_kind = kRegisterHolding) {
  Tag tag;
  tag.config.id = id;
  tag.config.type = kTagModbusRtu;
  tag.config.mbRtu = slave;
  tag.config.mbReg = reg;
  tag.config.mbValType = value_type;
  tag.config.mbType = register_kind;
  return tag;
}

std::vector<Tag> ConsecutiveTags(int count, int32_t first_reg, uint8_t value_type = kValueInt) {
  std::vector<Tag> tags;
  // Two-register values are placed two apart so that they neither overlap nor leave a gap that
  // would split the read.
  const int32_t step = IsTwoRegisterValueType(value_type) ? 2 : 1;
  for (int i = 0; i < count; ++i) {
    tags.push_back(RtuTag(static_cast<int16_t>(100 + i), 1, first_reg + step * i, value_type));
  }
  return tags;
}

// "slave:reference x count" for every read, item by item.
std::vector<std::string> Reads(const ModbusPlan& plan) {
  std::vector<std::string> reads;
  for (const ModbusPlanItem& item : plan.items) {
    for (const PlannedRead& read : item.reads) {
      reads.push_back(std::to_string(item.slave) + ":" + std::to_string(read.reference) + "x" +
                      std::to_string(read.count));
    }
  }
  return reads;
}

// Uses the real request builder, so a register kind and reference that do not fit together come
// back as "not built".
std::string RequestOf(const ModbusPlanItem& item, const PlannedRead& read) {
  ModbusTransaction transaction{};
  PrepareReadTransaction(&transaction, item.slave, read.register_kind, read.reference, read.count);
  if (BuildReadRequest(&transaction) != kOk) return "not built";
  return HexText(transaction.request, transaction.requestLength);
}

TEST(ModbusPlanTest, AFloatAndAnIntOfOneSlaveGoInOneRequest) {
  const ModbusPlan plan =
      BuildModbusPlan({RtuTag(1, 1, 40001, kValueFloat), RtuTag(2, 1, 40003)}, 128);
  ASSERT_EQ(plan.items.size(), 1u);
  const ModbusPlanItem& item = plan.items[0];
  ASSERT_EQ(item.registers.size(), 3u);
  EXPECT_EQ(item.registers[0].reference, 40001);
  EXPECT_EQ(item.registers[2].reference, 40003);
  ASSERT_EQ(item.reads.size(), 1u);
  EXPECT_EQ(RequestOf(item, item.reads[0]), "01 03 00 00 00 03 05 CB");
  EXPECT_EQ(item.tags[0].offset, 0);
  // The float takes offsets 0 and 1 of the answer, so the int starts at offset 2.
  EXPECT_EQ(item.tags[1].offset, 2);
  EXPECT_TRUE(item.tags[0].complete);
}

struct Case {
  const char* name;
  std::vector<Tag> tags;
  int32_t registers_per_packet;
  std::vector<std::string> reads;
};

std::vector<Tag> Join(std::vector<Tag> a, const std::vector<Tag>& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

TEST(ModbusPlanTest, RequestsOfAPass) {
  Tag unpolled = RtuTag(9, 1, 40002);
  unpolled.config.isPollingEnabled = 0;
  Tag tcp = RtuTag(10, 1, 40003);
  tcp.config.type = kTagModbusTcp;
  // The packet limit is applied first and the request limit inside it: 130 registers become 128
  // and 2, and the 128 become 125 and 3, giving reads at 40001, 40126 and 40129. Coils may go up
  // to 128 per request, so there the first packet stays whole. In the last case 62 floats fill
  // 40001 to 40124 and the next one needs 40125 and 40126. The limit of 125 would cut it in half,
  // so 40125 is read again at the start of the second request.
  const Case cases[] = {
      {"a gap splits the registers",
       {RtuTag(1, 1, 40001), RtuTag(2, 1, 40005)},
       128,
       {"1:40001x1", "1:40005x1"}},
      {"the packet limit splits the item",
       {RtuTag(1, 1, 40001), RtuTag(2, 1, 40002), RtuTag(3, 1, 40003)},
       2,
       {"1:40001x2", "1:40003x1"}},
      {"slaves in table order, each with all its tags",
       {RtuTag(1, 1, 40001), RtuTag(2, 2, 40001), RtuTag(3, 1, 40002)},
       128,
       {"1:40001x2", "2:40001x1"}},
      {"only polled Modbus RTU tags", {RtuTag(1, 1, 40001), unpolled, tcp}, 128, {"1:40001x1"}},
      {"a coil and an input register of the same number stay apart",
       {RtuTag(1, 1, 30001, kValueInt, kRegisterCoil), RtuTag(2, 1, 30001, kValueInt, 4)},
       128,
       {"1:30001x1", "1:30001x1"}},
      {"one register named in both notations is read once",
       {RtuTag(1, 1, 40001), RtuTag(2, 1, 400001, kValueInt, 4), RtuTag(3, 1, 40002)},
       128,
       {"1:40001x2"}},
      {"coils, discrete inputs, input and holding registers in reference order",
       {RtuTag(1, 1, 40001), RtuTag(2, 1, 30001), RtuTag(3, 1, 10001), RtuTag(4, 1, 1)},
       128,
       {"1:1x1", "1:10001x1", "1:30001x1", "1:40001x1"}},
      {"at most 125 registers per request even with 128 per packet",
       ConsecutiveTags(130, 40001),
       128,
       {"1:40001x125", "1:40126x3", "1:40129x2"}},
      {"up to 128 coils per request", ConsecutiveTags(130, 1), 128, {"1:1x128", "1:129x2"}},
      {"a 32-bit value at the request limit starts the next request",
       Join(ConsecutiveTags(62, 40001, kValueFloat), {RtuTag(1, 1, 40125, kValueFloat)}),
       128,
       {"1:40001x125", "1:40125x2"}},
  };
  for (const Case& test : cases) {
    SCOPED_TRACE(test.name);
    const ModbusPlan plan = BuildModbusPlan(test.tags, test.registers_per_packet);
    EXPECT_EQ(Reads(plan), test.reads);
    for (const ModbusPlanItem& item : plan.items) {
      for (const PlannedRead& read : item.reads) {
        EXPECT_NE(RequestOf(item, read), "not built") << read.reference;
      }
      for (const PlannedTag& tag : item.tags) EXPECT_TRUE(tag.complete) << tag.id;
    }
  }
}

TEST(ModbusPlanTest, EveryTagIsDecodedFromTheRequestThatHoldsItsRegisters) {
  const ModbusPlan mixed = BuildModbusPlan(
      {RtuTag(1, 1, 30001, kValueInt, kRegisterCoil), RtuTag(2, 1, 30001, kValueInt, 4)}, 128);
  // Both tags name 30001, but under kind 4 it is a six-digit coil reference and otherwise a
  // five-digit input register. The read texts look alike, so only the request bytes tell them
  // apart.
  ASSERT_EQ(mixed.items.size(), 1u);
  const ModbusPlanItem& item = mixed.items[0];
  ASSERT_EQ(item.reads.size(), 2u);
  EXPECT_NE(item.tags[0].read, item.tags[1].read);
  // The read field is an index into the item's reads, and tags need not be in the same order as
  // reads. The first 17 characters are six bytes in hex with their spaces, which leaves out the
  // CRC.
  EXPECT_EQ(RequestOf(item, item.reads[static_cast<size_t>(item.tags[0].read)]).substr(0, 17),
            "01 04 00 00 00 01")
      << "input register 1";
  EXPECT_EQ(RequestOf(item, item.reads[static_cast<size_t>(item.tags[1].read)]).substr(0, 17),
            "01 01 75 30 00 01")
      << "coil 30001";

  const ModbusPlan cut = BuildModbusPlan(
      Join(ConsecutiveTags(62, 40001, kValueFloat), {RtuTag(1, 1, 40125, kValueFloat)}), 128);
  // Its first register is also the last one of read 0, but both halves are together only in read
  // 1, so the tag must point there with offset 0.
  const PlannedTag& last = cut.items[0].tags.back();
  EXPECT_EQ(last.read, 1);
  EXPECT_EQ(last.offset, 0);
  EXPECT_TRUE(last.complete);
}

TEST(ModbusPlanTest, AValueWhoseSecondRegisterIsOutsideEveryRangeIsIncomplete) {
  // 49999 is the last holding reference in five digits, so the second half of the float has
  // nowhere to come from. The first register is still read, and complete tells the logger not to
  // decode the value. The tag at 20001 stays in the item with read -1, so using it as an index
  // without a check would go wrong.
  const ModbusPlan plan =
      BuildModbusPlan({RtuTag(1, 1, 49999, kValueFloat), RtuTag(2, 1, 20001)}, 128);
  ASSERT_EQ(plan.items.size(), 1u);
  EXPECT_EQ(Reads(plan), (std::vector<std::string>{"1:49999x1"}));
  EXPECT_EQ(plan.items[0].tags[0].read, 0);
  EXPECT_FALSE(plan.items[0].tags[0].complete);
  EXPECT_EQ(plan.items[0].tags[1].read, -1) << "20001 is in no range";
}

}  // namespace
