/*
 * Checks the lock through its errno-style results: 0 for success, ETIMEDOUT when a timed wait runs
 * out and EPERM for a release without a hold.
 */
#include "datalog/file_access_lock.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cerrno>
#include <thread>

#include "runtime/timer.h"

namespace {

TEST(FileAccessLockTest, TimedAcquireGivesUpAfterItsWait) {
  FileAccessLock lock;
  ASSERT_EQ(lock.InitResult(), 0);
  ASSERT_EQ(lock.Lock(), 0);
  const int64_t start = MonotonicMs();
  EXPECT_EQ(lock.TryLockFor(150), ETIMEDOUT);
  EXPECT_GE(MonotonicMs() - start, 150);
  EXPECT_EQ(lock.TryLockFor(0), ETIMEDOUT);
  EXPECT_EQ(lock.Unlock(), 0);
  EXPECT_EQ(lock.Unlock(), EPERM) << "a lock that is not held cannot be released";
}

TEST(FileAccessLockTest, ReleaseFromAnotherThreadEndsTheWaitEarly) {
  FileAccessLock lock;
  ASSERT_EQ(lock.Lock(), 0);
  std::atomic<int> result{-1};
  const int64_t start = MonotonicMs();
  // The 10 s wait is far longer than the 5 s bound below, so finishing sooner shows that Unlock
  // woke the waiter.
  std::thread waiter([&] { result = lock.TryLockFor(10000); });
  SleepMs(50);
  ASSERT_EQ(lock.Unlock(), 0);
  waiter.join();
  EXPECT_EQ(result.load(), 0);
  EXPECT_LT(MonotonicMs() - start, 5000);
  EXPECT_EQ(lock.TryLockFor(0), ETIMEDOUT) << "the waiter holds it now";
  // The waiter thread took the lock, yet this thread releases it: ownership is not tied to a
  // thread.
  EXPECT_EQ(lock.Unlock(), 0);
}

}  // namespace
