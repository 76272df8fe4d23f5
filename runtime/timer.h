// Timing helpers: the second-resolution Timer, monotonic time and sleeps.
//
// Every duration of the service runs on the monotonic clock, so a clock step
// (NTP, the modem setting the time) neither fires nor stalls a period. Wall
// time is used only for timestamps and times of day.
//
// Timer is a plain value; one Timer is used by one thread at a time.
#pragma once

#include <cstdint>

// Monotonic time since an arbitrary start.
int64_t MonotonicMs();
double MonotonicSeconds();

// Sleeps the given milliseconds; a negative or zero value returns at once.
// Interrupted sleeps are resumed for the remaining time.
void SleepMs(int32_t milliseconds);

class Timer {
 public:
  explicit Timer(int32_t period_seconds = -1);

  // Stores the period and restarts the timer.
  void SetPeriod(int32_t period_seconds);
  void Restart();
  int32_t Period() const { return period_; }
  // 1 when the elapsed seconds are at least the period.
  int IsExpired() const;
  double ElapsedSeconds() const;

 private:
  int32_t period_;
  double start_;  // monotonic seconds
};
