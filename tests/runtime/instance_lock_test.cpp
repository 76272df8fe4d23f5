/*
 * Checks the lock file that lets only one copy of the service run. Competing copies are played by
 * forked child processes, while the device root points to a temporary directory so that the real
 * lock file is not touched. The lock belongs to a living process: a file left behind by an ended
 * one does not block the next copy, whereas DeleteFile both releases the lock and removes the
 * file.
 */
#include "runtime/instance_lock.h"

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <string>

#include "runtime/device_path.h"
#include "support/temp_dir.h"

namespace {

class InstanceLockTest : public ::testing::Test {
 protected:
  void SetUp() override {
    saved_root_ = DeviceRoot();
    SetDeviceRoot(root_.path());
  }
  void TearDown() override { SetDeviceRoot(saved_root_); }

  // What another copy of the service would see, tried in a child process.
  static int AcquireInChild() {
    const pid_t pid = fork();
    if (pid == 0) {
      InstanceLock other(kLockFilePath);
      _exit(other.Acquire());
    }
    int status = 0;
    waitpid(pid, &status, 0);
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  }

  TempDir root_;
  std::string saved_root_;
};

TEST_F(InstanceLockTest, SecondCopyIsRefusedWhileTheFirstHoldsTheLock) {
  InstanceLock lock(kLockFilePath);
  EXPECT_EQ(AcquireInChild(), InstanceLock::kAcquired);  // nobody holds it yet
  ASSERT_EQ(lock.Acquire(), InstanceLock::kAcquired);
  EXPECT_TRUE(root_.Exists("var/lock/orvanti.lock"));
  // Acquiring a lock this object already holds succeeds again.
  EXPECT_EQ(lock.Acquire(), InstanceLock::kAcquired);
  EXPECT_EQ(AcquireInChild(), InstanceLock::kHeldByAnotherCopy);

  lock.DeleteFile();
  EXPECT_FALSE(lock.IsHeld());
  EXPECT_FALSE(root_.Exists("var/lock/orvanti.lock"));
  EXPECT_EQ(AcquireInChild(), InstanceLock::kAcquired);
}

// The "ready" pipe brings the child's result to the parent, and the "release" pipe keeps the child
// alive until the parent closes its end.
TEST_F(InstanceLockTest, LockHeldByAChildIsReleasedWhenItEnds) {
  int ready[2];
  int release[2];
  ASSERT_EQ(pipe2(ready, O_CLOEXEC), 0);
  ASSERT_EQ(pipe2(release, O_CLOEXEC), 0);
  const pid_t child = fork();
  if (child == 0) {
    InstanceLock lock(kLockFilePath);
    const char result = static_cast<char>(lock.Acquire());
    if (write(ready[1], &result, 1) != 1) _exit(2);
    char byte;
    // The child must close its own copy of the write end, or the read below would never see end of
    // file. The loop only repeats when the read fails, for example on a signal.
    close(release[1]);
    while (read(release[0], &byte, 1) < 0) {
    }
    _exit(0);  // ends without deleting the file, as a crashed copy would
  }
  // With this end closed, a child that dies early makes the read below return 0 instead of
  // blocking.
  close(ready[1]);
  close(release[0]);
  char child_result = -1;
  ASSERT_EQ(read(ready[0], &child_result, 1), 1);
  EXPECT_EQ(child_result, InstanceLock::kAcquired);

  InstanceLock lock(kLockFilePath);
  EXPECT_EQ(lock.Acquire(), InstanceLock::kHeldByAnotherCopy);
  lock.DeleteFile();  // not held: the other copy's file stays
  EXPECT_TRUE(root_.Exists("var/lock/orvanti.lock"));

  close(release[1]);
  // Waiting for the child's end ensures its lock is gone before the next attempt.
  waitpid(child, nullptr, 0);
  close(ready[0]);
  EXPECT_EQ(lock.Acquire(), InstanceLock::kAcquired);  // the stale file is taken over
}

TEST_F(InstanceLockTest, ServiceLockDeletesItsFileAtExit) {
  ASSERT_EQ(ServiceInstanceLock().Acquire(), InstanceLock::kAcquired);
  EXPECT_TRUE(root_.Exists("var/lock/orvanti.lock"));
  // Acts on the same lock object that ServiceInstanceLock returns, as the last check shows.
  DeleteLockFile();
  EXPECT_FALSE(root_.Exists("var/lock/orvanti.lock"));
  EXPECT_FALSE(ServiceInstanceLock().IsHeld());
}

TEST_F(InstanceLockTest, UnusableLockDirectoryIsReported) {
  // A plain file named "var" makes var/lock impossible to create. The result must differ from the
  // one for a lock held elsewhere.
  root_.WriteFile("var", "a file where the directory should be");
  InstanceLock lock(kLockFilePath);
  EXPECT_EQ(lock.Acquire(), InstanceLock::kUnavailable);
  EXPECT_FALSE(lock.IsHeld());
}

}  // namespace
