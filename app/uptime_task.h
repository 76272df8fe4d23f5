// The uptime task: adds the seconds the service runs to the uptime
// (app/uptime.h), about once a second.
//
// The seconds are measured on the monotonic clock. Each step adds the whole
// seconds passed since the previous one (the fraction is carried over), but
// never nothing and never more than 14: a step of 0 or less adds 1, and so
// does a step of 15 s or more, which only a stalled system or a jumped clock
// would show. UptimeCounter holds the state of one task and is used by its
// thread only.
#pragma once

#include <cstdint>

#include "runtime/thread.h"

// The seconds to add for a step of `step_seconds` whole seconds.
uint32_t UptimeIncrement(int64_t step_seconds);

class UptimeCounter {
 public:
  explicit UptimeCounter(int64_t start_ms);

  // The seconds to add for the time passed since the previous reading.
  uint32_t Advance(int64_t now_ms);

 private:
  int64_t previous_ms_;
};

// The worker (the argument is not used).
uint32_t UptimeTask(StopRequest* stop_request, uintptr_t argument);
