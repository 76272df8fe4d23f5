/*
 * Reads the monotonic clock and bases sleeps and periods on it; a Timer stores only its start and
 * period and works out expiry when asked.
 */
#include "runtime/timer.h"

#include <cerrno>
#include <ctime>

int64_t MonotonicMs() {
  struct timespec now;
  clock_gettime(CLOCK_MONOTONIC, &now);
  return static_cast<int64_t>(now.tv_sec) * 1000 + now.tv_nsec / 1000000;
}

double MonotonicSeconds() {
  struct timespec now;
  clock_gettime(CLOCK_MONOTONIC, &now);
  return static_cast<double>(now.tv_sec) + static_cast<double>(now.tv_nsec) / 1e9;
}

void SleepMs(int32_t milliseconds) {
  if (milliseconds <= 0) return;
  struct timespec remaining;
  remaining.tv_sec = milliseconds / 1000;
  // nanosleep needs less than a full second here: 1500 ms becomes 1 s and 500000000 ns.
  remaining.tv_nsec = static_cast<long>(milliseconds % 1000) * 1000000L;
  while (nanosleep(&remaining, &remaining) != 0 && errno == EINTR) {
  }
}

Timer::Timer(int32_t period_seconds) : period_(period_seconds), start_(MonotonicSeconds()) {}

void Timer::SetPeriod(int32_t period_seconds) {
  period_ = period_seconds;
  Restart();
}

void Timer::Restart() { start_ = MonotonicSeconds(); }

// Stays 1 until Restart or SetPeriod; a period of 0 or the default -1 is expired from the start.
int Timer::IsExpired() const { return ElapsedSeconds() >= static_cast<double>(period_) ? 1 : 0; }

double Timer::ElapsedSeconds() const { return MonotonicSeconds() - start_; }
