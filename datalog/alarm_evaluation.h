// Alarm evaluation: every new calculated value of a tag whose ALARM_TYPE is
// not 0 is checked against the tag's alarm settings, and a condition that
// has lasted ALARM_TIMEOUT seconds becomes an alarm record.
//
// Three modes: level alarms (bands LOLO, LO, NORMAL, HI, HIHI with a dead
// band around each limit, entered only past the limit by more than the dead
// band and left only when back by more than it), change alarms (any change of
// the value, or of selected bits), and exact-value alarms (one of up to 20
// listed whole numbers). The state (pendingAlarm, lastAlarm, levelSince,
// prevValue, prevBits, prevValid) is in the tag's run-time part.
//
// Time is the caller's monotonic "now" in seconds, so a clock step neither
// fires nor holds back a time-out; records carry wall time (the writer's).
// The dead band is the magnitude of the whole part of ALARM_DEADBAND: a
// negative one would otherwise make a steady value flip in and out of a band.
//
// Runs on the thread of the logger that owns the tag, on that logger's copy
// of the tag.
#pragma once

#include <cstdint>

#include "datalog/tag_record_writer.h"
#include "runtime/error_codes.h"
#include "tags/tag.h"

// 0; 901 without a tag.
ErrorCode EvaluateAlarms(Tag* tag, double now, const TagRecordWriter& records);

// Applies the time-out to the level (0 none, 1 HIHI ... 5 LOLO) and writes
// the alarm once it is due. 0; 901 without a tag.
ErrorCode SetAlarmLevel(Tag* tag, uint32_t level, double now, const TagRecordWriter& records);
