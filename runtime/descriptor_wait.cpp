/*
 * Waits for a descriptor by polling in slices, so that a deadline and a stop request can both be
 * observed. The deadline is fixed once at the start, and each round computes its slice from it.
 */
#include "runtime/descriptor_wait.h"

#include <poll.h>

#include <cerrno>

#include "runtime/timer.h"

namespace {

constexpr int64_t kStopCheckMs = 100;

bool StopRequested(const StopRequest* stop_request) {
  return stop_request != nullptr && stop_request->load(std::memory_order_acquire) == 1;
}

// The next poll slice: the time left until the deadline (none: -1), cut to
// the stop check interval when a stop request is watched.
int SliceMs(int64_t deadline, bool watch_stop) {
  int64_t slice = -1;
  if (deadline >= 0) {
    slice = deadline - MonotonicMs();
    // A negative value would make poll wait forever, so an expired deadline becomes 0.
    if (slice < 0) slice = 0;
  }
  // With 250 ms left and a stop request watched, the slices are about 100, 100 and 50 ms.
  if (watch_stop && (slice < 0 || slice > kStopCheckMs)) slice = kStopCheckMs;
  return static_cast<int>(slice);
}

}  // namespace

WaitResult WaitForDescriptor(int descriptor, short events, int32_t timeout_ms,
                             const StopRequest* stop_request, short* revents) {
  const bool watch_stop = stop_request != nullptr;
  const int64_t deadline = timeout_ms < 0 ? -1 : MonotonicMs() + timeout_ms;
  for (;;) {
    // Checked before poll, so a stop request wins over a descriptor that is already ready.
    if (StopRequested(stop_request)) return kWaitStopped;
    struct pollfd entry = {descriptor, events, 0};
    const int ready = poll(&entry, 1, SliceMs(deadline, watch_stop));
    if (ready > 0) {
      if (revents != nullptr) *revents = entry.revents;
      return kWaitReady;
    }
    if (ready < 0 && errno != EINTR) return kWaitFailed;
    // Reached after an empty slice or a signal. With a timeout of 0, poll has looked once before
    // this ends the wait.
    if (deadline >= 0 && MonotonicMs() >= deadline) return kWaitTimedOut;
  }
}
