// Where the data loggers and alarm evaluation send the records of a tag: a
// pair of functions with a context, so the after-read step does not depend
// on which files, or which test, receives them.
//
// DataFileRecordWriter() sends them to the process-wide data file manager
// (datalog/data_file_manager.h), which writes, buffers or hands them on;
// its results are for the log only, and a logger goes on whatever they are.
//
// A writer is a plain value; the data file writer is safe from any thread.
#pragma once

#include <cstdint>

#include "runtime/error_codes.h"

struct TagRecordWriter {
  // record_time 0 means now.
  ErrorCode (*add_data)(void* context, uint32_t record_time, int32_t tag_id, float raw_value,
                        float calculated_value);
  ErrorCode (*add_alarm)(void* context, int32_t tag_id, uint32_t alarm_kind, float raw_value,
                         float calculated_value);
  void* context;
};

const TagRecordWriter& DataFileRecordWriter();
