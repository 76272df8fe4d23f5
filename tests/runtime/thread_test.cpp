/*
 * Runs small workers on Thread objects and checks the states and return codes of starting,
 * stopping, cancelling, failing, reusing and destroying them. Workers get a stop request and one
 * integer argument. State changes happen on another thread, so tests wait for a state before they
 * rely on it.
 */
#include "runtime/thread.h"

#include <gtest/gtest.h>

#include <atomic>
#include <stdexcept>

#include "runtime/timer.h"

namespace {

// Counts the entries into LoopUntilStopped across tests, so a test that checks it sets it to 0
// first.
std::atomic<int> passes{0};

// Counts its entry once, before the loop, so passes shows how often a worker was started and not
// how long it ran.
uint32_t LoopUntilStopped(StopRequest* stop, uintptr_t) {
  passes.fetch_add(1);
  while (stop->load() != 1) SleepMs(5);
  return 0;
}

uint32_t Throws(StopRequest*, uintptr_t) { throw std::runtime_error("worker failed"); }

uint32_t ReturnsAtOnce(StopRequest*, uintptr_t argument) {
  reinterpret_cast<std::atomic<int>*>(argument)->fetch_add(1);
  return 0;
}

// Gives up after 200 sleeps of 5 ms, about one second, without reporting it; the caller's next
// check has to notice a wrong state.
void WaitForState(const Thread& thread, uint32_t state) {
  for (int i = 0; i < 200 && thread.GetState() != state; ++i) SleepMs(5);
}

TEST(ThreadTest, StartWithoutWorkerChangesNothing) {
  Thread thread;
  EXPECT_EQ(thread.Start(nullptr, 0), kErrNoWorker);
  EXPECT_EQ(thread.GetState(), Thread::kIdle);
  EXPECT_FALSE(thread.IsStarted());
}

TEST(ThreadTest, SecondStartIsRefusedAndWorkerRunsOnce) {
  passes = 0;
  Thread thread;
  ASSERT_EQ(thread.Start(LoopUntilStopped, 0), kOk);
  // Refused even though the worker may not have begun yet; the same call below covers the state
  // kRunning.
  EXPECT_EQ(thread.Start(LoopUntilStopped, 0), kErrThreadRunning);
  WaitForState(thread, Thread::kRunning);
  EXPECT_EQ(thread.Start(LoopUntilStopped, 0), kErrThreadRunning);
  EXPECT_EQ(thread.Stop(), kOk);
  EXPECT_EQ(passes.load(), 1);
}

TEST(ThreadTest, StopRightAfterStartEndsQuickly) {
  Thread thread;
  const int64_t start = MonotonicMs();
  ASSERT_EQ(thread.Start(LoopUntilStopped, 0), kOk);
  EXPECT_EQ(thread.Stop(), kOk);
  // The worker looks at the stop request about every 5 ms, so 100 ms leaves ample room for
  // scheduling.
  EXPECT_LT(MonotonicMs() - start, 100);
  EXPECT_EQ(thread.GetState(), Thread::kFinished);
  EXPECT_EQ(thread.Id(), 0u);
}

TEST(ThreadTest, StopAndCancelOfIdleThreadReturnZero) {
  Thread thread;
  EXPECT_EQ(thread.Stop(), kOk);
  EXPECT_EQ(thread.Cancel(), kOk);
  EXPECT_EQ(thread.GetState(), Thread::kIdle);
}

TEST(ThreadTest, CancelEndsInCancelledState) {
  Thread thread;
  ASSERT_EQ(thread.Start(LoopUntilStopped, 0), kOk);
  WaitForState(thread, Thread::kRunning);
  EXPECT_EQ(thread.Cancel(), kOk);
  EXPECT_EQ(thread.GetState(), Thread::kCancelled);
  EXPECT_EQ(thread.Id(), 0u);
}

TEST(ThreadTest, ThrowingWorkerLeavesFailedState) {
  Thread thread;
  ASSERT_EQ(thread.Start(Throws, 0), kOk);
  WaitForState(thread, Thread::kFailed);
  EXPECT_EQ(thread.GetState(), Thread::kFailed);
  EXPECT_EQ(thread.Stop(), kOk);
}

TEST(ThreadTest, ObjectIsReusableAfterWorkerReturned) {
  // Declared before the thread so that it is destroyed after it; the worker writes to it through
  // the address passed as argument.
  std::atomic<int> calls{0};
  Thread thread;
  ASSERT_EQ(thread.Start(ReturnsAtOnce, reinterpret_cast<uintptr_t>(&calls)), kOk);
  WaitForState(thread, Thread::kFinished);
  ASSERT_EQ(thread.Start(ReturnsAtOnce, reinterpret_cast<uintptr_t>(&calls)), kOk);
  WaitForState(thread, Thread::kFinished);
  EXPECT_EQ(thread.Stop(), kOk);
  EXPECT_EQ(calls.load(), 2);
}

TEST(ThreadTest, DestroyingRunningThreadJoinsIt) {
  passes = 0;
  {
    Thread thread;
    ASSERT_EQ(thread.Start(LoopUntilStopped, 0), kOk);
    WaitForState(thread, Thread::kRunning);
  }
  // Read after the scope has destroyed the thread, with no Stop call; the worker was entered
  // exactly once.
  EXPECT_EQ(passes.load(), 1);
}

}  // namespace
