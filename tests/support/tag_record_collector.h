// Collects the data and alarm records that the data loggers and alarm
// evaluation write, in order, so a test can check them without files.
// One test thread uses an instance (the logger under test runs on it).
#pragma once

#include <vector>

#include "datalog/log_records.h"
#include "datalog/tag_record_writer.h"

class TagRecordCollector {
 public:
  // A writer whose records land here; valid while the collector lives.
  TagRecordWriter Writer();

  const std::vector<DataRecord>& data() const { return data_; }
  const std::vector<AlarmRecord>& alarms() const { return alarms_; }
  void Clear();

 private:
  static ErrorCode AddData(void* context, uint32_t record_time, int32_t tag_id, float raw_value,
                           float calculated_value);
  static ErrorCode AddAlarm(void* context, int32_t tag_id, uint32_t alarm_kind, float raw_value,
                            float calculated_value);

  std::vector<DataRecord> data_;
  std::vector<AlarmRecord> alarms_;
};
