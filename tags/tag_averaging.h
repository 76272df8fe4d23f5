// Folding each new Modbus reading of a tag into its raw value by the tag's
// averaging method (AVG_METHOD): the mean of up to ten readings, the minimum
// or the maximum since the last data record, or the reading as it is.
//
// There are three variants, one per kind of reading, because the raw value
// keeps the reading's kind (signed, unsigned, or the bits of a float). The
// state lives in the tag's run-time part in double precision, so any 32-bit
// reading averages exactly; converting the mean back saturates to the
// reading's range. The minimum and maximum start from the first reading after
// each data record (ResetAveraging), never from a stale 0.
//
// The functions work on a tag copy owned by the calling logger task.
#pragma once

#include <cstdint>

#include "tags/tag.h"

// The mean restarts after this many readings.
constexpr uint16_t kAveragingWindow = 10;

void ApplyAveraging(Tag* tag, int32_t reading);
void ApplyAveraging(Tag* tag, uint32_t reading);
void ApplyAveraging(Tag* tag, float reading);

// Starts the averaging afresh after a data record.
void ResetAveraging(Tag* tag);
