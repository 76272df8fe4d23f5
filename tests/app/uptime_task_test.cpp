/*
 * Checks how clock steps become uptime seconds, first for single steps and then for a counter that
 * keeps its state between calls.
 */
#include "app/uptime_task.h"

#include <gtest/gtest.h>

namespace {

TEST(UptimeTaskTest, ClockStepsAddTheirSecondsOnlyWhenSmallAndForward) {
  struct Case {
    int64_t step_seconds;
    uint32_t added;
  } cases[] = {
      {1, 1}, {5, 5}, {14, 14}, {15, 1}, {-3600, 1}, {0, 1},
  };
  // Steps of 1 to 14 seconds count in full; 15, zero and a step back count as one.
  for (const Case& c : cases) EXPECT_EQ(UptimeIncrement(c.step_seconds), c.added) << c.step_seconds;
}

TEST(UptimeTaskTest, CounterFollowsTheStepsOfAClock) {
  const int64_t start_ms = 1000000;
  UptimeCounter counter(start_ms);
  struct Step {
    int64_t step_ms;
    uint32_t added;
  } steps[] = {
      {1000, 1}, {5000, 5}, {15000, 1}, {-3600000, 1}, {0, 1},
      // Fractions of a second are carried to the next step, not lost.
      {1500, 1}, {1500, 2},
  };
  int64_t now_ms = start_ms;
  for (const Step& step : steps) {
    now_ms += step.step_ms;
    // The first 1500 ms step adds 1 and carries 500 ms; the second makes 2000 ms and adds 2.
    EXPECT_EQ(counter.Advance(now_ms), step.added) << step.step_ms;
  }
}

}  // namespace
