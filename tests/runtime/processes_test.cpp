#include "runtime/processes.h"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cstdio>
#include <string>

#include "runtime/timer.h"
#include "support/wait.h"

extern char** environ;

namespace {

// A forked copy of this test process that takes the given short name and
// waits until the test lets it go.
class ChildProcess {
 public:
  explicit ChildProcess(const std::string& name) {
    int ready[2];
    if (pipe2(ready, O_CLOEXEC) != 0 || pipe2(release_, O_CLOEXEC) != 0) return;
    pid_ = fork();
    if (pid_ == 0) {
      prctl(PR_SET_NAME, name.c_str(), 0, 0, 0);
      close(ready[0]);
      if (write(ready[1], "r", 1) != 1) _exit(2);
      char byte;
      close(release_[1]);
      while (read(release_[0], &byte, 1) < 0) {
      }
      _exit(0);
    }
    close(ready[1]);
    close(release_[0]);
    char byte;
    if (pid_ < 0 || read(ready[0], &byte, 1) != 1) pid_ = -1;
    close(ready[0]);
  }
  ~ChildProcess() {
    Release();
    Reap();
  }
  pid_t pid() const { return pid_; }
  // Lets the child end; it stays a zombie until Reap.
  void Release() {
    if (release_[1] >= 0) close(release_[1]);
    release_[1] = -1;
  }
  void Reap() {
    if (pid_ > 0) waitpid(pid_, nullptr, 0);
    pid_ = -1;
  }

 private:
  pid_t pid_ = -1;
  int release_[2] = {-1, -1};
};

std::string UniqueName(const char* prefix) {
  char name[16];
  snprintf(name, sizeof(name), "%s%ld", prefix, static_cast<long>(getpid()) % 100000);
  return name;
}

bool WaitUntilGone(pid_t pid) {
  const int64_t deadline = MonotonicMs() + 5000;
  while (ProcessExists(pid) != 0) {
    if (MonotonicMs() > deadline) return false;
    SleepMs(5);
  }
  return true;
}

TEST(ProcessesTest, FindByNameSkipsTheGivenProcess) {
  const std::string name = UniqueName("rvxfind");
  ChildProcess child(name);
  ASSERT_GT(child.pid(), 0);
  EXPECT_EQ(FindProcessByName(name.c_str(), getpid()), child.pid());
  EXPECT_EQ(FindProcessByName(name.c_str(), child.pid()), -1);

  char own_name[32] = {};
  ASSERT_EQ(prctl(PR_GET_NAME, own_name, 0, 0, 0), 0);
  EXPECT_NE(FindProcessByName(own_name, getpid()), getpid());
  EXPECT_EQ(FindProcessByName(name.substr(0, name.size() - 1).c_str(), getpid()), -1);
}

TEST(ProcessesTest, OddNamesOfOtherProcessesDoNotEndTheScan) {
  // Started first, so the scan meets them before the one it looks for.
  ChildProcess empty_name("");
  const std::string parenthesised_name = UniqueName(") (x");
  ChildProcess parenthesised(parenthesised_name);
  const std::string name = UniqueName("a) b ");
  ChildProcess child(name);
  ASSERT_GT(empty_name.pid(), 0);
  ASSERT_GT(child.pid(), 0);
  EXPECT_EQ(FindProcessByName(parenthesised_name.c_str(), getpid()), parenthesised.pid());
  EXPECT_EQ(FindProcessByName(name.c_str(), getpid()), child.pid());
}

TEST(ProcessesTest, ZombieCountsAsGone) {
  ChildProcess child(UniqueName("rvxzomb"));
  const pid_t pid = child.pid();
  ASSERT_GT(pid, 0);
  EXPECT_EQ(ProcessExists(getpid()), 1);
  EXPECT_EQ(ProcessExists(pid), 1);
  EXPECT_TRUE(RunsOurExecutable(pid));

  child.Release();
  ASSERT_TRUE(WaitUntilGone(pid));
  // Not reaped yet: its /proc entry is still there.
  EXPECT_EQ(access(("/proc/" + std::to_string(pid)).c_str(), F_OK), 0);
  EXPECT_FALSE(RunsOurExecutable(pid));
  child.Reap();
  EXPECT_EQ(ProcessExists(pid), 0);
}

TEST(ProcessesTest, ServiceScanFindsOnlyOurExecutable) {
  // Another program, even one that takes a copy's name, is not the service.
  pid_t other = -1;
  char program[] = "sleep";
  char seconds[] = "30";
  char* argv[] = {program, seconds, nullptr};
  ASSERT_EQ(posix_spawnp(&other, "sleep", nullptr, nullptr, argv, environ), 0);
  EXPECT_FALSE(RunsOurExecutable(other));
  EXPECT_FALSE(RunsOurExecutable(getpid() == 1 ? 2 : 1));
  EXPECT_TRUE(RunsOurExecutable(getpid()));

  ChildProcess copy(UniqueName("rvxcopy"));
  ASSERT_GT(copy.pid(), 0);
  // The tests of this program run in parallel, so the scan may meet one of
  // their processes first, which may end, or become another program by exec,
  // before it is looked at again; the scan is then repeated.
  pid_t found = -1;
  EXPECT_TRUE(WaitUntil(
      [&] {
        found = FindServiceProcess(getpid());
        return found == copy.pid() || RunsOurExecutable(found);
      },
      5000))
      << found;
  EXPECT_NE(found, -1);
  EXPECT_NE(found, getpid());
  EXPECT_NE(found, other);

  kill(other, SIGKILL);
  waitpid(other, nullptr, 0);
}

}  // namespace
