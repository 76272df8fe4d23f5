/*
 * Adapts the process-wide data file manager to the function pointers of a TagRecordWriter; both
 * adapters ignore the context and return the manager's result unchanged.
 */
#include "datalog/tag_record_writer.h"

#include "datalog/data_file_manager.h"

namespace {

ErrorCode AddDataToFiles(void*, uint32_t record_time, int32_t tag_id, float raw_value,
                         float calculated_value) {
  return GetDataFileManager().AddDataRecord(record_time, tag_id, raw_value, calculated_value);
}

ErrorCode AddAlarmToFiles(void*, int32_t tag_id, uint32_t alarm_kind, float raw_value,
                          float calculated_value) {
  return GetDataFileManager().AddAlarmRecord(tag_id, alarm_kind, raw_value, calculated_value);
}

}  // namespace

const TagRecordWriter& DataFileRecordWriter() {
  // The context is null because the adapters fetch the manager themselves.
  static const TagRecordWriter writer = {AddDataToFiles, AddAlarmToFiles, nullptr};
  return writer;
}
