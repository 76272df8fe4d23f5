/*
 * Checks how register addresses are turned into values from the device configuration, statistics,
 * tag readings, expressions and board files, and how writes go back to them. The map is built over
 * two tables that the fixture owns; tests fill the tables or files first and then read by address.
 * A 32-bit value takes two registers, low word first for tags and float expressions but high word
 * first for the push period, and the order of the reads or writes matters.
 */
#include "modbus_slave/local_register_map.h"

#include <gtest/gtest.h>

#include <string>
#include <thread>

#include "app/device_config.h"
#include "app/statistics.h"
#include "support/test_device_root.h"
#include "tags/tag_table.h"
#include "tags/user_register_table.h"
#include "tags/value_bits.h"

namespace {

uint32_t control_register_value = 0;
// Leaves the value where the Writes test can compare it once Write has returned.
void RememberControlValue(uint32_t value) { control_register_value = value; }

class LocalRegisterMapTest : public ::testing::Test {
 protected:
  void SetUp() override { root_.Activate(); }

  void AddTagWithValue(int16_t id, int16_t virtual_offset, float calc, uint8_t status,
                       uint32_t raw = 0) {
    TagConfig config;
    config.id = id;
    config.type = kTagHoldingRegister;
    config.virtAddrOffset = virtual_offset;
    ASSERT_EQ(tags_.AddTag(&config), kOk);
    Tag tag;
    ASSERT_TRUE(tags_.FindTag(static_cast<uint16_t>(id), &tag));
    // The reading is filled in on this local copy and reaches the table with StoreRuntime. A
    // failed ASSERT leaves this helper, but the calling test goes on.
    tag.runtime.calcValue = calc;
    tag.runtime.rawValue = raw;
    tag.runtime.status = status;
    ASSERT_EQ(tags_.StoreRuntime(tag), kOk);
  }

  void AddExpression(int32_t address, std::initializer_list<int16_t> entries) {
    UserRegister item;
    item.addr = address;
    int i = 0;
    // Entries go in from index 0 without a bounds check, so the list must fit into exp; the places
    // after it keep their initial contents.
    for (int16_t entry : entries) item.exp[i++] = entry;
    ASSERT_EQ(user_registers_.AddUserRegister(&item), kOk);
  }

  // The value read, or the failure's code with a "!" in front.
  std::string Read(int32_t address) {
    // Primed with a value that a failed read must replace: the map has to set the output to 0 as
    // well as return the error.
    uint32_t value = 12345;
    const ErrorCode result = map_.Read(address, &value);
    if (result != kOk) {
      EXPECT_EQ(value, 0u) << address;
      return "!" + std::to_string(static_cast<int32_t>(result));
    }
    return std::to_string(value);
  }

  TestDeviceRoot root_;
  TagTable tags_;
  UserRegisterTable user_registers_;
  LocalRegisterMap map_{tags_, user_registers_};
};

TEST_F(LocalRegisterMapTest, DeviceValuesAndUnmappedAddresses) {
  GetDeviceConfig().UpdateDeviceInfo([](DeviceInfo* info) { info->rtu_address = 17; });
  // The counter is shared by the process, so the expectation is built from its previous value.
  // Adding 0x10001 takes it past 16 bits: from 0 it becomes 65537, and the register shows the low
  // word, 1.
  const uint32_t exceptions = GetStatistics().exception_responses.fetch_add(0x10001) + 0x10001;
  const struct {
    int32_t address;
    std::string value;
  } cases[] = {
      {40001, "9"},
      {40003, "0"},
      {40112, "233"},
      {40100, "17"},
      {40116, std::to_string(exceptions & 0xFFFF)},
      {40134, "0"},
      {40002, "!1906"},  // the control register is write-only
      {40004, "!1906"},
      {41100, "!1906"},
      {45999, "!1906"},
      {52000, "!1906"},
  };
  for (const auto& test : cases) EXPECT_EQ(Read(test.address), test.value) << test.address;
}

TEST_F(LocalRegisterMapTest, TagsAtTheirVirtualAddressLowWordFirst) {
  // The low word sits at 46000 + 2 * offset, so offset 3 is 46006 and 2999 is 51998; the odd
  // register after it gives the high word. 3.14f is 0x4048F5C3, which reads as 62915 and then
  // 16456.
  AddTagWithValue(1, 3, 3.14f, kStatusValid);
  AddTagWithValue(2, 4, 2.5f, kStatusNoResponse);
  AddTagWithValue(3, 2999, -1.0f, kStatusValid);
  const uint32_t bits = BitsFromFloat(3.14f);
  EXPECT_EQ(Read(46006), std::to_string(bits & 0xFFFF));
  EXPECT_EQ(Read(46007), std::to_string(bits >> 16));
  EXPECT_EQ(Read(46008), "0") << "a value that is not valid reads 0";
  EXPECT_EQ(Read(46009), "0");
  // An odd register returns the high half kept from the last low-word read, here the 0 of the tag
  // at 46008. Reading 51998 replaces it with the upper half of -1.0f, 0xBF80, so these reads
  // cannot be reordered.
  EXPECT_EQ(Read(51999), "0") << "the high half of the value read last";
  EXPECT_EQ(Read(51998), std::to_string(BitsFromFloat(-1.0f) & 0xFFFF));
  EXPECT_EQ(Read(51999), std::to_string(BitsFromFloat(-1.0f) >> 16));
  EXPECT_EQ(Read(46001), "!1907") << "no tag at offset 0, odd register too";
}

TEST_F(LocalRegisterMapTest, EachCallerReadsTheHalvesOfItsOwnValue) {
  AddTagWithValue(1, 3, 3.14f, kStatusValid);
  EXPECT_EQ(Read(46006), std::to_string(BitsFromFloat(3.14f) & 0xFFFF));
  std::string other_thread_high;
  // The new thread has read no low word and gets 0, without disturbing the half kept for this
  // thread. The join must come before the comparison because the lambda writes the string by
  // reference.
  std::thread other([&] { other_thread_high = Read(46007); });
  other.join();
  EXPECT_EQ(other_thread_high, "0") << "another caller's value never shows";
  EXPECT_EQ(Read(46007), std::to_string(BitsFromFloat(3.14f) >> 16));
}

TEST_F(LocalRegisterMapTest, UserRegistersInIntegerAndFloatForm) {
  AddTagWithValue(12, -1, 3.5f, kStatusValid, 7);
  AddTagWithValue(13, -1, 0.5f, kStatusValid, 2);
  AddTagWithValue(14, -1, 0.5f, kStatusNoResponse, 2);
  // 45000 delivers an integer in one register, 45100 a float over two. A tag without a valid
  // status makes the whole expression fail with 1907, whereas reading such a tag directly gives 0.
  AddExpression(45000, {12, 5, 13});
  AddExpression(45001, {12, 5, 14});
  AddExpression(45100, {12, 5, 13});
  EXPECT_EQ(Read(45000), "9");
  EXPECT_EQ(Read(45001), "!1907") << "a tag without a valid reading";
  EXPECT_EQ(Read(45002), "!1907") << "no expression";
  EXPECT_EQ(Read(45100), std::to_string(BitsFromFloat(5.5f) & 0xFFFF));
  EXPECT_EQ(Read(45101), std::to_string(BitsFromFloat(5.5f) >> 16));
}

TEST_F(LocalRegisterMapTest, BoardFiles) {
  const struct {
    const char* file;
    const char* contents;
    int32_t address;
    std::string value;
  } cases[] = {
      {board::kAnalogInputFile, "170\n", 30004, "1"},
      {board::kAnalogInputFile, "1700\n", 30004, "10"},
      {board::kAnalogInputFile, "-50\n", 30004, "0"},
      {board::kSupplyVoltageFile, "12000\n", 30003, "12000"},
      {board::kSupplyVoltageFile, "0\n", 30003, "!1907"},
      {"/sys/class/gpio/gpio2/value", "0\n", 10001, "1"},  // inputs are active low
      {"/sys/class/gpio/gpio2/value", "1\n", 10001, "0"},
      {"/sys/class/gpio/gpio22/value", "0\n", 10003, "1"},
      {"/sys/class/gpio/gpio7/value", "1\n", 10004, "1"},
      {"/sys/class/gpio/gpio56/value", "1\n", 1, "1"},
  };
  // Rows rewrite the same file and read straight after, so a value remembered from the previous
  // row would fail here.
  for (const auto& test : cases) {
    root_.WriteFile(test.file, test.contents);
    EXPECT_EQ(Read(test.address), test.value) << test.file << " " << test.contents;
  }
  // With the files gone, the analog and discrete inputs report -1, while the supply voltage
  // reports 1907, the same as for a reading of 0.
  unlink(root_.PathOf(board::kAnalogInputFile).c_str());
  unlink(root_.PathOf(board::kSupplyVoltageFile).c_str());
  unlink(root_.PathOf("/sys/class/gpio/gpio21/value").c_str());
  EXPECT_EQ(Read(30004), "!-1");
  EXPECT_EQ(Read(30003), "!1907");
  EXPECT_EQ(Read(10002), "!-1");
}

TEST_F(LocalRegisterMapTest, Writes) {
  // Both ends of the writable range 41000 to 41099 are tried, then the first address beyond it.
  EXPECT_EQ(map_.Write(41000, 777), kOk);
  EXPECT_EQ(map_.Write(41099, 5), kOk);
  EXPECT_EQ(Read(41000), "777");
  EXPECT_EQ(Read(41099), "5");
  EXPECT_EQ(map_.Write(41100, 5), kErrRegisterNotMapped);
  EXPECT_EQ(map_.Write(40001, 5), kErrRegisterNotMapped);

  EXPECT_EQ(map_.Write(1, 1), kOk);
  EXPECT_EQ(root_.ReadFile("/sys/class/gpio/gpio56/value"), "1");
  EXPECT_EQ(map_.Write(1, 0), kOk);
  EXPECT_EQ(root_.ReadFile("/sys/class/gpio/gpio56/value"), "0");

  EXPECT_EQ(map_.Write(40002, 8103), kOk) << "without a handler the write still succeeds";
  map_.SetControlRegisterHandler(RememberControlValue);
  EXPECT_EQ(map_.Write(40002, 56944), kOk);
  EXPECT_EQ(control_register_value, 56944u);
}

TEST_F(LocalRegisterMapTest, PushPeriodWrittenInTwoHalvesIsSaved) {
  // High word first: 0x0001 << 16 plus 0x86A0 is 65536 + 34464 = 100000 s.
  EXPECT_EQ(map_.Write(40147, 0x0001), kOk);
  EXPECT_EQ(map_.Write(40148, 0x86A0), kOk);
  EXPECT_EQ(GetDeviceConfig().GetPushSettings().period_s, 100000);
  EXPECT_EQ(GetDeviceConfig().GetPushSettings().offset_s, 0);
  EXPECT_NE(root_.ReadFile("/home/root/ravix/cfg/push_data_info.txt").find("100000"),
            std::string::npos);
  EXPECT_EQ(Read(40147), "1");
  EXPECT_EQ(Read(40148), std::to_string(0x86A0));

  EXPECT_EQ(map_.Write(40147, 0), kOk);
  EXPECT_EQ(map_.Write(40148, 5), kOk);
  EXPECT_EQ(GetDeviceConfig().GetPushSettings().period_s, 60) << "never below the minimum";

  // A directory can be removed only when empty, so the file goes first. A plain file under the
  // directory's name then blocks saving, and the write has to report that instead of success.
  unlink(root_.PathOf("/home/root/ravix/cfg/push_data_info.txt").c_str());
  rmdir(root_.PathOf("/home/root/ravix/cfg").c_str());
  root_.WriteFile("/home/root/ravix/cfg", "not a directory");
  EXPECT_EQ(map_.Write(40148, 0x86A0), kRegisterSaveFailed);
}

}  // namespace
