/*
 * Stands in for a record writer by handing out two static callbacks with the collector itself as
 * their context. Each call casts that context back and appends a record to the matching vector;
 * both callbacks return kOk, so the code under test sees no write failure.
 */
#include "support/tag_record_collector.h"

// The context is a plain pointer to this object, so the collector must also stay at the same
// address.
TagRecordWriter TagRecordCollector::Writer() { return {AddData, AddAlarm, this}; }

void TagRecordCollector::Clear() {
  data_.clear();
  alarms_.clear();
}

ErrorCode TagRecordCollector::AddData(void* context, uint32_t record_time, int32_t tag_id,
                                      float raw_value, float calculated_value) {
  DataRecord record;
  record.time = record_time;
  record.tag_id = tag_id;
  record.raw_value = raw_value;
  record.calculated_value = calculated_value;
  static_cast<TagRecordCollector*>(context)->data_.push_back(record);
  return kOk;
}

ErrorCode TagRecordCollector::AddAlarm(void* context, int32_t tag_id, uint32_t alarm_kind,
                                       float raw_value, float calculated_value) {
  AlarmRecord record;
  record.tag_id = tag_id;
  record.alarm_kind = alarm_kind;
  record.raw_value = raw_value;
  record.calculated_value = calculated_value;
  static_cast<TagRecordCollector*>(context)->alarms_.push_back(record);
  return kOk;
}
