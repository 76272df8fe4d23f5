/*
 * Takes a fresh reading through calculation, alarms and logging in that order; alarms come before
 * the log checks, so a tag with logging off still has them evaluated.
 */
#include "tags/process_new_value.h"

#include "datalog/alarm_evaluation.h"
#include "runtime/timer.h"
#include "tags/calculated_value.h"
#include "tags/tag_averaging.h"

void ProcessNewValue(Tag* tag, uint32_t record_time, bool force, double now,
                     const TagRecordWriter& records) {
  ComputeCalcValue(tag);
  const TagConfig& config = tag->config;
  TagRuntime* state = &tag->runtime;
  if (config.alarmType != kAlarmModeNone) EvaluateAlarms(tag, now, records);
  if (config.isLogEnabled == 0) return;
  if (state->lastLogTime == 0) state->lastLogTime = now;
  // With logPeriod 60 and lastLogTime 100, a reading at 130 is not recorded and one at 160 is.
  if (config.logPeriod > now - state->lastLogTime && !force) return;
  state->lastLogTime = now;
  records.add_data(records.context, record_time, config.id, RawValueForRecord(*tag),
                   state->calcValue);
  ResetAveraging(tag);
}

void ProcessNewValue(Tag* tag, uint32_t record_time, bool force) {
  ProcessNewValue(tag, record_time, force, MonotonicSeconds(), DataFileRecordWriter());
}
