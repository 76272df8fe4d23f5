// Waiting for one descriptor to become ready, with poll().
//
// The wait runs on the monotonic clock and is resumed after a signal for the
// time that is left. When a stop request is given it is checked at least every
// 100 ms, so a task that waits on a socket still ends promptly when its owner
// stops it.
//
// Thread safety: a free function without shared state; callable from any thread.
#pragma once

#include <cstdint>

#include "runtime/thread.h"

enum WaitResult : int32_t {
  kWaitStopped = -2,   // the stop request became 1 first
  kWaitFailed = -1,    // poll failed (errno tells why)
  kWaitTimedOut = 0,
  kWaitReady = 1,      // *revents (when given) holds what poll reported
};

// Waits until `events` (POLLIN, POLLOUT, ...) or an error condition is reported
// on the descriptor. timeout_ms < 0 waits without a time limit, 0 only looks.
WaitResult WaitForDescriptor(int descriptor, short events, int32_t timeout_ms,
                             const StopRequest* stop_request = nullptr,
                             short* revents = nullptr);
