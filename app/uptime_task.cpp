/*
 * Turns the time between wake-ups into whole seconds and adds them to the uptime until a stop ends
 * the pause.
 */
#include "app/uptime_task.h"

#include "app/task_pause.h"
#include "app/uptime.h"
#include "runtime/logger.h"
#include "runtime/timer.h"

namespace {

constexpr int64_t kLargestStepSeconds = 14;
constexpr int32_t kUptimePassMs = 1000;

}  // namespace

uint32_t UptimeIncrement(int64_t step_seconds) {
  if (step_seconds <= 0 || step_seconds > kLargestStepSeconds) return 1;
  return static_cast<uint32_t>(step_seconds);
}

UptimeCounter::UptimeCounter(int64_t start_ms) : previous_ms_(start_ms) {}

uint32_t UptimeCounter::Advance(int64_t now_ms) {
  const int64_t step_seconds = (now_ms - previous_ms_) / 1000;
  // The same test as in UptimeIncrement; the two must agree, or the seconds added would not match
  // the move of the base time.
  if (step_seconds <= 0 || step_seconds > kLargestStepSeconds) {
    previous_ms_ = now_ms;
  } else {
    // Keeps the fraction: from 0, a reading at 1999 adds 1 and leaves 1000, so one at 3000 adds 2.
    previous_ms_ += step_seconds * 1000;
  }
  return UptimeIncrement(step_seconds);
}

uint32_t UptimeTask(StopRequest* stop_request, uintptr_t /*argument*/) {
  LogDebug("APP: Uptime thread started");
  UptimeCounter counter(MonotonicMs());
  while (PauseUnlessStopped(stop_request, kUptimePassMs)) AddUptime(counter.Advance(MonotonicMs()));
  LogDebug("APP: Uptime thread stopped");
  return 0;
}
