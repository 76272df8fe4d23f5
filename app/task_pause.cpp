/*
 * Sleeps in short steps towards a fixed end time, so late wake-ups do not add up.
 */
#include "app/task_pause.h"

#include <algorithm>

#include "runtime/timer.h"

bool StopIsRequested(const StopRequest* stop_request) {
  return stop_request != nullptr && stop_request->load() == 1;
}

bool PauseUnlessStopped(const StopRequest* stop_request, int32_t milliseconds) {
  const int64_t end_ms = MonotonicMs() + std::max<int32_t>(milliseconds, 0);
  for (;;) {
    // Checked before the time left, so even a pause of 0 reports a stop.
    if (StopIsRequested(stop_request)) return false;
    const int64_t left_ms = end_ms - MonotonicMs();
    if (left_ms <= 0) return true;
    SleepMs(static_cast<int32_t>(std::min<int64_t>(left_ms, kTaskPauseStepMs)));
  }
}
