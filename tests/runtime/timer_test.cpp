/*
 * Checks Timer's expiry and restart, and how long SleepMs really sleeps, against the monotonic
 * clock.
 */
#include "runtime/timer.h"

#include <gtest/gtest.h>

namespace {

TEST(TimerTest, DefaultTimerIsExpiredAtOnce) {
  Timer timer;
  EXPECT_EQ(timer.Period(), -1);
  EXPECT_EQ(timer.IsExpired(), 1);
}

TEST(TimerTest, ExpiresWhenPeriodHasPassed) {
  Timer timer;
  timer.SetPeriod(1);
  EXPECT_EQ(timer.IsExpired(), 0);
  // The period of 1 is one second, so sleeping 1010 ms passes it by a small margin.
  SleepMs(1010);
  EXPECT_EQ(timer.IsExpired(), 1);
  timer.Restart();
  EXPECT_EQ(timer.IsExpired(), 0);
}

TEST(TimerTest, SleepMsSleepsWholeAndFractionalParts) {
  int64_t start = MonotonicMs();
  SleepMs(1250);
  const int64_t slept = MonotonicMs() - start;
  EXPECT_GE(slept, 1250);
  EXPECT_LT(slept, 1600);
  start = MonotonicMs();
  SleepMs(-20);
  SleepMs(0);
  EXPECT_LT(MonotonicMs() - start, 5);
}

}  // namespace
