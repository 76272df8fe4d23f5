/*
 * Feeds readings to ProcessNewValue and checks when a data record is written, what it holds and
 * which alarm follows. Time is a plain argument, so hours of logging need no waiting. The tag
 * carries its log time and averaging state from call to call, and TagRecordCollector keeps the
 * records in memory for comparison.
 */
#include "tags/process_new_value.h"

#include <gtest/gtest.h>

#include "support/tag_record_collector.h"

namespace {

Tag LoggedTag(int32_t log_period) {
  Tag tag;
  tag.config.id = 21;
  tag.config.type = kTagModbusRtu;
  tag.config.mbValType = kValueUint;
  tag.config.isLogEnabled = 1;
  tag.config.logPeriod = log_period;
  return tag;
}

// Polls the tag once a second from `from` to `to` (monotonic seconds) and
// returns the times at which a data record was written.
std::vector<double> RecordTimes(Tag* tag, double from, double to, TagRecordCollector* records) {
  std::vector<double> times;
  for (double now = from; now <= to; now += 1) {
    const size_t before = records->data().size();
    ProcessNewValue(tag, 0, false, now, records->Writer());
    // Comparing the count before and after the call lets the collector already hold older records.
    if (records->data().size() > before) times.push_back(now);
  }
  return times;
}

TEST(ProcessNewValueTest, OneRecordPerLogPeriodTheFirstOnePeriodAfterStart) {
  Tag tag = LoggedTag(60);
  TagRecordCollector records;
  // The reading at 1000 only starts the period. Records follow at 1000 + 60 and 1060 + 60; the
  // next, at 1180, lies beyond the last poll.
  EXPECT_EQ(RecordTimes(&tag, 1000, 1150, &records), (std::vector<double>{1060, 1120}));
}

TEST(ProcessNewValueTest, AnAddedTagStartsItsPeriodWhenAdded) {
  Tag tag = LoggedTag(60);
  tag.runtime.lastLogTime = 990;  // stamped by the table when the tag was added
  TagRecordCollector records;
  // The period counts from the stamp and not from the first poll: 990 + 60 = 1050.
  EXPECT_EQ(RecordTimes(&tag, 1000, 1060, &records), (std::vector<double>{1050}));
}

TEST(ProcessNewValueTest, PeriodZeroLogsEveryReadingAndForceLogsAtOnce) {
  Tag every = LoggedTag(0);
  TagRecordCollector records;
  EXPECT_EQ(RecordTimes(&every, 5, 7, &records).size(), 3u);

  Tag forced = LoggedTag(3600);
  records.Clear();
  // At a period of 3600 s a first reading would write nothing; the force argument writes it
  // regardless.
  ProcessNewValue(&forced, 1234567, true, 10, records.Writer());
  ASSERT_EQ(records.data().size(), 1u);
  EXPECT_EQ(records.data()[0].time, 1234567u) << "the record time is passed on";

  Tag disabled = LoggedTag(0);
  // Disabled logging wins over both a period of zero and the force argument.
  disabled.config.isLogEnabled = 0;
  records.Clear();
  ProcessNewValue(&disabled, 0, true, 10, records.Writer());
  EXPECT_TRUE(records.data().empty());
}

TEST(ProcessNewValueTest, RecordCarriesRawAndCalculatedValueAndRestartsTheAverage) {
  Tag tag = LoggedTag(0);
  tag.config.eqType = kEquationLinear;
  tag.config.paramA = 2;
  tag.config.paramB = 1;
  tag.config.avgMethod = kAveragingMean;
  tag.runtime.rawValue = 10;
  tag.runtime.avgSum = 30;
  tag.runtime.avgCount = 3;
  tag.config.alarmType = kAlarmModeLevel;
  tag.config.alarmHiOn = 1;
  tag.config.alarmHi = 20;
  TagRecordCollector records;
  // The linear equation gives 2 * 10 + 1 = 21. That is above the high limit of 20 while the raw 10
  // is not, so the alarm proves which value was compared.
  ProcessNewValue(&tag, 0, false, 1, records.Writer());
  ASSERT_EQ(records.data().size(), 1u);
  EXPECT_EQ(records.data()[0].tag_id, 21);
  EXPECT_EQ(records.data()[0].raw_value, 10.0f);
  EXPECT_EQ(records.data()[0].calculated_value, 21.0f);
  EXPECT_EQ(tag.runtime.avgCount, 0);
  EXPECT_EQ(tag.runtime.avgSum, 0);
  ASSERT_EQ(records.alarms().size(), 1u) << "alarms are evaluated on the calculated value";
  EXPECT_EQ(records.alarms()[0].alarm_kind, kAlarmHigh);
}

}  // namespace
