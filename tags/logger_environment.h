// What a data logger task works with: the tag table it reads and writes
// back, where its records go, its clock, and the RUN setting that tells
// whether to poll at all. The defaults are the service's own; a test swaps
// what it needs (its own table, a record collector, a clock it drives).
//
// A plain value, copied into each logger.
#pragma once

#include "datalog/tag_record_writer.h"
#include "runtime/timer.h"
#include "tags/tag_table.h"

// Whether the device setting RUN lets the data loggers poll.
bool AcquisitionRunning();

struct LoggerEnvironment {
  TagTable* tags = &GetTagTable();
  TagRecordWriter records = DataFileRecordWriter();
  double (*now)() = MonotonicSeconds;  // monotonic seconds
  bool (*running)() = AcquisitionRunning;
};
