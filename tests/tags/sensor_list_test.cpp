/*
 * Exercises SensorList, which holds id and value pairs in memory and mirrors them in sensors.txt.
 * LoadSensorList replaces memory from the file, while adding, deleting and clearing save at once
 * without a separate call. A change that cannot be saved must leave both sides as they were, and
 * several tests compare the file text with the list for that reason.
 */
#include "tags/sensor_list.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/config_root.h"
#include "support/file_size_limit.h"

namespace {

SensorEntry MakeEntry(int id, int value) {
  SensorEntry entry;
  // The cast wraps larger ids: 40000 is stored as -25536.
  entry.sensorId = static_cast<int16_t>(id);
  entry.value = static_cast<int16_t>(value);
  return entry;
}

class SensorListTest : public ConfigRootTest {
 protected:
  void Add(int id, int value) {
    const SensorEntry entry = MakeEntry(id, value);
    ASSERT_EQ(list_.AddSensor(&entry), kOk);
  }
  int ValueOf(int id) const {
    SensorEntry entry;
    // EXPECT and not ASSERT, since the ASSERT macros can only be used in functions that return
    // void.
    EXPECT_EQ(list_.FindSensor(id, &entry), kOk) << id;
    return entry.value;
  }

  SensorList list_;
};

TEST_F(SensorListTest, LoadsLinesInOrderAndSavesThemBack) {
  WriteCfg("sensors.txt", "# sensor = value\n5=1\n\n  7 = 2  \n");
  ASSERT_EQ(list_.LoadSensorList(), kOk);
  ASSERT_EQ(list_.SensorCount(), 2);
  SensorEntry entry;
  ASSERT_EQ(list_.GetSensorAt(1, &entry), kOk);
  EXPECT_EQ(entry.sensorId, 7);
  EXPECT_EQ(entry.value, 2);
  ASSERT_EQ(list_.SaveSensorList(), kOk);
  // The comment, the blank line and the extra spaces are accepted on loading but are not written
  // back.
  EXPECT_EQ(ReadCfg("sensors.txt"), "5=1\n7=2\n");
}

TEST_F(SensorListTest, AddReplacesAPresentIdAndDeleteMovesTheLast) {
  Add(5, 1);
  Add(6, 2);
  Add(7, 3);
  Add(5, 9);
  EXPECT_EQ(list_.SensorCount(), 3);
  EXPECT_EQ(ValueOf(5), 9);
  EXPECT_TRUE(LogHas("SENSOR Found at #0"));

  ASSERT_EQ(list_.DeleteSensor(5), kOk);
  // The last entry fills the gap, so 5, 6, 7 becomes 7, 6. An index obtained before a deletion may
  // afterwards mean another sensor.
  EXPECT_EQ(ReadCfg("sensors.txt"), "7=3\n6=2\n");
  EXPECT_EQ(list_.DeleteSensor(5), kErrItemNotFound);
  EXPECT_EQ(list_.FindSensorIndex(5), -1);
  SensorEntry entry;
  EXPECT_EQ(list_.GetSensorAt(2, &entry), kErrItemNotFound);
  EXPECT_EQ(list_.AddSensor(nullptr), kErrMissingArgument);
  ASSERT_EQ(list_.ClearSensorList(), kOk);
  EXPECT_EQ(ReadCfg("sensors.txt"), "");
}

TEST_F(SensorListTest, IdsCompareAsUnsigned16Bit) {
  // Both numbers have the same low 16 bits, 9C40 in hex. The first line wins, so the value stays 1
  // and the second line only causes a warning.
  WriteCfg("sensors.txt", "40000=1\n-25536=2\n");
  ASSERT_EQ(list_.LoadSensorList(), kOk);
  EXPECT_EQ(list_.SensorCount(), 1);
  EXPECT_TRUE(LogHas("[WARNING] SENSOR id -25536 repeats an earlier one"));
  EXPECT_EQ(list_.FindSensorIndex(40000), 0);
  EXPECT_EQ(ValueOf(-25536), 1);
}

TEST_F(SensorListTest, MissingFileIs924AndEmptiesTheList) {
  Add(1, 1);
  // The file exists here because Add has already saved it.
  ASSERT_EQ(remove(CfgPath("sensors.txt").c_str()), 0);
  EXPECT_EQ(list_.LoadSensorList(), kErrFileMissing);
  EXPECT_EQ(list_.SensorCount(), 0);
  EXPECT_FALSE(LogHas("[ERROR]"));
}

TEST_F(SensorListTest, FullListRefusesNewIdsAndLeavesTheFileAlone) {
  std::string text;
  // Two lines more than fit: loading still succeeds, keeps the first kSensorListCapacity entries
  // and warns once, not once per dropped line.
  for (int id = 0; id < kSensorListCapacity + 2; ++id) text += std::to_string(id) + "=0\n";
  WriteCfg("sensors.txt", text);
  ASSERT_EQ(list_.LoadSensorList(), kOk);
  EXPECT_EQ(list_.SensorCount(), kSensorListCapacity);
  EXPECT_EQ(CountOf(LogText(), "[WARNING] SENSORS file ["), 1);

  const std::string before = ReadCfg("sensors.txt");
  const SensorEntry fresh = MakeEntry(kSensorListCapacity + 5, 1);
  EXPECT_EQ(list_.AddSensor(&fresh), kErrSensorListFull);
  EXPECT_EQ(ReadCfg("sensors.txt"), before);
  Add(0, 4);  // an id already present still fits
  EXPECT_EQ(ValueOf(0), 4);
}

TEST_F(SensorListTest, FailedSaveChangesNeitherMemoryNorFile) {
  Add(1, 1);
  Add(2, 2);
  const std::string before = ReadCfg("sensors.txt");
  {
    FileSizeLimit full_disk(2);
    const SensorEntry third = MakeEntry(3, 3);
    EXPECT_EQ(list_.AddSensor(&third), kErrCannotOpen);
    // Both calls have to rewrite the file. When that fails, the list must not run ahead of what a
    // later load would give back.
    EXPECT_EQ(list_.DeleteSensor(1), kErrCannotOpen);
  }
  EXPECT_EQ(ReadCfg("sensors.txt"), before);
  EXPECT_EQ(list_.SensorCount(), 2);

  SetDeviceRoot(root_.path() + "/blocked");  // its cfg "directory" is a regular file
  root_.WriteFile("blocked/home/root/ravix/cfg", "not a directory");
  EXPECT_EQ(list_.ClearSensorList(), kErrCannotOpen);
  EXPECT_EQ(list_.SensorCount(), 2);
  EXPECT_TRUE(LogHas("[ERROR] Failed to open SENSORS file ["));
}

}  // namespace
