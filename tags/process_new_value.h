// The after-read step that every data logger runs on a tag with a new raw
// value: compute the calculated value, evaluate the tag's alarms, and write a
// data record when the tag's log period has passed (then start the averaging
// afresh).
//
// Log periods run on the monotonic clock ("now", in seconds). A tag loaded
// at start has no log period start yet (lastLogTime 0): its first reading
// starts it, so its first record follows one LOG_PERIOD after start, as for
// a tag added while the service runs (the table stamps those).
//
// Works on the calling logger's copy of the tag; the logger writes the
// run-time part back with TagTable::StoreRuntime.
#pragma once

#include <cstdint>

#include "datalog/tag_record_writer.h"
#include "tags/tag.h"

// record_time is passed to the data record (0: now); force writes a data
// record whatever the log period.
void ProcessNewValue(Tag* tag, uint32_t record_time, bool force, double now,
                     const TagRecordWriter& records);

// The same on the monotonic clock, with records to the data files.
void ProcessNewValue(Tag* tag, uint32_t record_time, bool force);
