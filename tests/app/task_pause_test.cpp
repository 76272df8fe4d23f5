/*
 * Checks that a pause lasts its full time when nothing stops it and ends early on a stop request,
 * first by calling PauseUnlessStopped directly and then through two worker tasks that are started
 * and stopped.
 */
#include "app/task_pause.h"

#include <gtest/gtest.h>

#include <thread>

#include "app/modem_state.h"
#include "app/uptime_task.h"
#include "runtime/thread.h"
#include "runtime/timer.h"

namespace {

TEST(TaskPauseTest, PausesTheWholeTimeUnlessStopped) {
  StopRequest stop{0};
  int64_t started_ms = MonotonicMs();
  EXPECT_TRUE(PauseUnlessStopped(&stop, 150));
  EXPECT_GE(MonotonicMs() - started_ms, 150);
  // A null stop request is allowed and means that nothing can cut the pause short.
  EXPECT_TRUE(PauseUnlessStopped(nullptr, 0));

  stop.store(1);
  started_ms = MonotonicMs();
  EXPECT_FALSE(PauseUnlessStopped(&stop, 5000));
  // A stop that is already set must be noticed before a whole step has passed.
  EXPECT_LT(MonotonicMs() - started_ms, kTaskPauseStepMs);
}

TEST(TaskPauseTest, StopDuringAPauseEndsItWithinAStep) {
  StopRequest stop{0};
  std::thread stopper([&stop] {
    SleepMs(50);
    stop.store(1);
  });
  const int64_t started_ms = MonotonicMs();
  EXPECT_FALSE(PauseUnlessStopped(&stop, 10000));
  stopper.join();
  EXPECT_LT(MonotonicMs() - started_ms, 1000);
}

// Tasks that pause for seconds between passes must not hold up the shut-down.
TEST(TaskPauseTest, PausingWorkersStopWithinAStep) {
  const ThreadWorker workers[] = {UptimeTask, ModemStateTask};
  for (ThreadWorker worker : workers) {
    Thread task;
    ASSERT_EQ(task.Start(worker, 0), kOk);
    // Gives the worker time to reach its pause, so that Stop has to interrupt it.
    SleepMs(20);
    const int64_t stopping_ms = MonotonicMs();
    EXPECT_EQ(task.Stop(), kOk);
    EXPECT_LT(MonotonicMs() - stopping_ms, 1000);
  }
}

}  // namespace
