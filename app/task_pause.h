// The pause of a task between its passes, cut short by the task's stop request.
//
// A task that slept its whole pause in one piece (5 s for the modem state
// task, 1 s for the cleaner and the reconnect) would hold up the shut-down by
// as much, once per task. The pause is slept in steps of at most 100 ms with
// the stop request checked before each, so a stop ends it within one step.
// Stateless; safe from any thread.
#pragma once

#include <cstdint>

#include "runtime/thread.h"

constexpr int32_t kTaskPauseStepMs = 100;

// Sleeps `milliseconds`; false (early) when the stop request is or becomes 1.
// A null stop request is never set.
bool PauseUnlessStopped(const StopRequest* stop_request, int32_t milliseconds);

// Whether the stop request is set (null: never).
bool StopIsRequested(const StopRequest* stop_request);
