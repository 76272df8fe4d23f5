/*
 * Feeds sequences of readings to EvaluateAlarms and compares the alarms each reading raises. The
 * small config builders make tags for level, value change, bit and exact value alarms, and Cases
 * combines them with readings and expected kinds. A tag keeps its alarm state between readings, so
 * the order and times within a case matter. The last tests check the contents of the alarm records
 * and the result without a tag.
 */
#include "datalog/alarm_evaluation.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/tag_record_collector.h"

namespace {

// One reading: the calculated value (and raw word) at a monotonic time, and
// the kinds of the alarms it must raise.
struct Reading {
  // Goes into the tag as its calculated value; the level, change and exact value cases are decided
  // by it.
  float value;
  // In seconds, like the time-out: with a time-out of 60, a condition that began at 100 raises its
  // alarm at 160.
  double at;
  // Compared in order and in number, so an empty list means that the reading must raise nothing.
  std::vector<uint32_t> kinds;
  // Only the bit alarm case sets it; the other cases leave it at 0.
  uint32_t raw = 0;
};

struct Case {
  const char* name;
  TagConfig config;
  std::vector<Reading> readings;
};

// Sets the four limits but switches no alarm on; HiOnly and WithFlags do that.
TagConfig LevelConfig(float deadband, int32_t timeout) {
  TagConfig config;
  config.id = 7;
  config.type = kTagModbusRtu;
  config.alarmType = kAlarmModeLevel;
  config.alarmDeadband = deadband;
  config.alarmTimeout = timeout;
  config.alarmLolo = 10;
  config.alarmLo = 20;
  config.alarmHi = 80;
  config.alarmHihi = 90;
  return config;
}

TagConfig HiOnly(float deadband, int32_t timeout) {
  TagConfig config = LevelConfig(deadband, timeout);
  config.alarmHiOn = 1;
  return config;
}

// Takes the config by value and sets all five flags, so a case states the complete set of alarms
// in use.
TagConfig WithFlags(TagConfig config, bool lolo, bool lo, bool normal, bool hi, bool hihi) {
  config.alarmLoloOn = lolo;
  config.alarmLoOn = lo;
  config.alarmNormalOn = normal;
  config.alarmHiOn = hi;
  config.alarmHihiOn = hihi;
  return config;
}

TagConfig ChangeConfig(int32_t timeout) {
  TagConfig config;
  config.id = 8;
  config.alarmType = kAlarmModeChange;
  config.alarmTimeout = timeout;
  return config;
}

TagConfig BitConfig() {
  TagConfig config = ChangeConfig(0);
  config.isBmapEnabled = 1;
  // Enables bits 0 and 2. Going from 0 to 7 changes three bits but raises two alarms, and going
  // from 7 to 2 clears just the enabled two.
  config.bmAlarms = 0x0005;
  return config;
}

TagConfig ExactConfig() {
  TagConfig config;
  config.id = 9;
  config.alarmType = kAlarmModeExactValue;
  config.alarmValueCount = 2;
  config.alarmValues[0] = 3;
  config.alarmValues[1] = 5;
  return config;
}

// ALARM_VALUE_COUNT beyond the list: the int32 after the last entry would
// read the first contact ids, which hold 9.
TagConfig ExactConfigWithCountBeyondList() {
  TagConfig config = ExactConfig();
  config.alarmValueCount = 25;
  // A search that ran past the list would match the reading 9, which must raise nothing; the
  // listed 3 must still alarm.
  config.alarmContactIds[0][0] = 9;
  return config;
}

const std::vector<Case>& Cases() {
  // With the hi limit 80 and a dead band of 2, the alarm starts above 82 and resets below 78: 81
  // is not enough, 82.5 alarms, 79 keeps the state, 77 clears it and 83 alarms again. The lo limit
  // 20 works the other way round, so 21 is still low and 23 is normal. An interrupted time-out
  // counts from the new start: 83 returns at 59, so its alarm is due at 59 + 60 = 119.
  static const std::vector<Case> cases = {
      {"hi with dead band: enter past it, keep inside it, reset below it",
       HiOnly(2, 0),
       {{81, 0, {}}, {82.5f, 1, {kAlarmHigh}}, {79, 2, {}}, {77, 3, {}}, {83, 4, {kAlarmHigh}}}},
      {"dead band 0.9 counts as 0",
       HiOnly(0.9f, 0),
       {{80.5f, 0, {kAlarmHigh}}, {79.9f, 1, {}}, {80.5f, 2, {kAlarmHigh}}}},
      {"a negative dead band works as its magnitude: a steady value does not chatter",
       HiOnly(-2, 0),
       {{81, 0, {}}, {81, 1, {}}, {81, 2, {}}, {83, 3, {kAlarmHigh}}, {83, 4, {}}}},
      {"time-out: 59 s give nothing, 60 s one alarm",
       HiOnly(2, 60),
       {{83, 100, {}}, {83, 159, {}}, {83, 160, {kAlarmHigh}}, {83, 161, {}}}},
      {"time-out restarts when the condition was interrupted",
       HiOnly(2, 60),
       {{83, 0, {}}, {77, 30, {}}, {83, 59, {}}, {83, 100, {}}, {83, 119, {kAlarmHigh}}}},
      {"normal and lo bands with their dead bands",
       WithFlags(LevelConfig(2, 0), false, true, true, true, false),
       {{82.5f, 0, {kAlarmHigh}},
        {77, 1, {kAlarmNormal}},
        {10, 2, {kAlarmLow}},
        {21, 3, {}},
        {23, 4, {kAlarmNormal}}}},
      {"hihi above hi, and back down into hi",
       WithFlags(LevelConfig(0, 0), false, false, false, true, true),
       {{85, 0, {kAlarmHigh}}, {95, 1, {kAlarmHighHigh}}, {89, 2, {kAlarmHigh}}}},
      {"lolo below lo, up into lo, out of every band",
       WithFlags(LevelConfig(0, 0), true, true, false, false, false),
       {{5, 0, {kAlarmLowLow}}, {15, 1, {kAlarmLow}}, {25, 2, {}}, {15, 3, {kAlarmLow}}}},
      {"value change: a change below 0.0001 is none",
       ChangeConfig(0),
       {{10, 0, {}}, {10.00005f, 1, {}}, {11, 2, {kAlarmValueChanged}}, {11, 3, {}}}},
      {"value change must last the time-out; a return to the reference cancels it",
       ChangeConfig(5),
       {{10, 0, {}},
        {11, 1, {}},
        {10, 3, {}},
        {11, 4, {}},
        {11, 8, {}},
        {11, 9, {kAlarmValueChanged}}}},
      {"bit alarms only for the enabled bits",
       BitConfig(),
       {{0, 0, {}, 0x0000},
        {7, 1, {kAlarmValueChanged, kAlarmValueChanged}, 0x0007},
        {7, 2, {}, 0x0007},
        {2, 3, {kAlarmValueChanged, kAlarmValueChanged}, 0x0002}}},
      {"exact values by their whole part",
       ExactConfig(),
       {{3, 0, {kAlarmExactValue}},
        {3.4f, 1, {}},
        {4, 2, {}},
        {5, 3, {kAlarmExactValue}},
        {5, 4, {}},
        {3, 5, {kAlarmExactValue}}}},
      {"exact values never read past the 20 entries",
       ExactConfigWithCountBeyondList(),
       {{9, 0, {}}, {3, 1, {kAlarmExactValue}}}},
  };
  return cases;
}

TEST(AlarmEvaluationTest, SequencesOfReadings) {
  for (const Case& test : Cases()) {
    SCOPED_TRACE(test.name);
    // One tag serves the whole case, because dead bands, time-outs and references depend on the
    // earlier readings. Each case starts with a fresh one.
    Tag tag;
    tag.config = test.config;
    TagRecordCollector records;
    // The collector keeps the records of all readings so far. This index marks those already
    // compared, so each reading is checked against its own alarms only.
    size_t seen = 0;
    for (const Reading& reading : test.readings) {
      tag.runtime.calcValue = reading.value;
      tag.runtime.rawValue = reading.raw;
      ASSERT_EQ(EvaluateAlarms(&tag, reading.at, records.Writer()), kOk);
      std::vector<uint32_t> kinds;
      for (; seen < records.alarms().size(); ++seen) {
        kinds.push_back(records.alarms()[seen].alarm_kind);
      }
      EXPECT_EQ(kinds, reading.kinds) << "value " << reading.value << " at " << reading.at;
    }
  }
}

TEST(AlarmEvaluationTest, AlarmRecordsCarryTheTagAndItsValues) {
  Tag tag;
  tag.config = BitConfig();
  TagRecordCollector records;
  tag.runtime.rawValue = 0;
  // The first evaluation only sets the reference word and raises nothing, so both records below
  // come from the change to 7.
  EvaluateAlarms(&tag, 0, records.Writer());
  tag.runtime.rawValue = 7;
  EvaluateAlarms(&tag, 1, records.Writer());
  ASSERT_EQ(records.alarms().size(), 2u);
  // Bit alarms name the bit as their raw value and its new state as the calculated one.
  EXPECT_EQ(records.alarms()[0].tag_id, 8);
  EXPECT_EQ(records.alarms()[0].raw_value, 0.0f);
  EXPECT_EQ(records.alarms()[0].calculated_value, 1.0f);
  // Bit 2 is the second enabled bit; bit 1 changed as well but is not enabled.
  EXPECT_EQ(records.alarms()[1].raw_value, 2.0f);
  EXPECT_EQ(tag.runtime.lastAlarm, kAlarmNone) << "bit alarms leave the level state alone";

  Tag level;
  level.config = HiOnly(2, 0);
  level.config.mbValType = kValueInt;
  // The raw word is unsigned. The integer value type makes the record show it as -5 and not as
  // 4294967291.
  level.runtime.rawValue = static_cast<uint32_t>(-5);
  level.runtime.calcValue = 85;
  EvaluateAlarms(&level, 0, records.Writer());
  // The collector is shared with the bit alarms above, so the level alarm is the third record.
  ASSERT_EQ(records.alarms().size(), 3u);
  EXPECT_EQ(records.alarms()[2].tag_id, 7);
  EXPECT_EQ(records.alarms()[2].raw_value, -5.0f);
  EXPECT_EQ(records.alarms()[2].calculated_value, 85.0f);
  EXPECT_EQ(level.runtime.lastAlarm, kAlarmHigh);
}

TEST(AlarmEvaluationTest, WithoutATag) {
  TagRecordCollector records;
  EXPECT_EQ(EvaluateAlarms(nullptr, 0, records.Writer()), kErrNoItem);
  EXPECT_EQ(SetAlarmLevel(nullptr, kAlarmHigh, 0, records.Writer()), kErrNoItem);
}

}  // namespace
