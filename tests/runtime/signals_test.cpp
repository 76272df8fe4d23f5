/*
 * Sends real signals to the test process and checks their effect through the log file and a
 * counter of stop requests. The fixture gives the log its own directory, registers the counter and
 * then installs the handlers. Log lines appear some time after a signal, so the tests poll for
 * them with a deadline. Handlers, log and counter belong to the whole process, which is why the
 * fixture resets them around each test.
 */
#include "runtime/signals.h"

#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <sstream>
#include <string>

#include "runtime/command.h"
#include "runtime/logger.h"
#include "runtime/timer.h"
#include "support/temp_dir.h"

namespace {

std::atomic<int> stop_requests{0};

void CountStopRequest() { stop_requests.fetch_add(1); }

size_t CountOccurrences(const std::string& text, const std::string& line) {
  size_t count = 0;
  for (size_t at = text.find(line); at != std::string::npos; at = text.find(line, at + 1)) {
    ++count;
  }
  return count;
}

// The value of a "Sig...:" line of /proc/<pid>/status, as a signal bit set.
uint64_t StatusMask(const std::string& status, const char* field) {
  std::istringstream lines(status);
  std::string line;
  while (std::getline(lines, line)) {
    if (line.compare(0, strlen(field), field) == 0) {
      return strtoull(line.c_str() + strlen(field), nullptr, 16);
    }
  }
  ADD_FAILURE() << "no " << field << " in " << status;
  // All bits set, so a caller that expects a clear mask fails as well.
  return ~0ull;
}

uint64_t HandledSignalBits() {
  uint64_t bits = 0;
  // Signal n is bit n - 1 in the status masks: SIGINT (2) is 0x2 and SIGTERM (15) is 0x4000.
  for (int s : {SIGINT, SIGHUP, SIGTERM, SIGUSR1, SIGUSR2, SIGPIPE}) bits |= 1ull << (s - 1);
  return bits;
}

class SignalsTest : public ::testing::Test {
 protected:
  // The log and the callback are ready before SetupSignals, so its own log line and the first
  // signal are not missed.
  void SetUp() override {
    saved_level_ = MainLog().GetLevel();
    MainLog().SetLogDirectory(dir_.path().c_str());
    MainLog().SetLevel(Logger::kLevelDebug);
    MainLog().SetFileLogging(1);
    stop_requests.store(0);
    SetStopRequestCallback(CountStopRequest);
    SetupSignals();
  }
  void TearDown() override {
    // Stopped first, while the log still writes to the temporary directory and the callback is
    // still set.
    StopSignalWatcher();
    SetStopRequestCallback(nullptr);
    MainLog().SetFileLogging(0);
    MainLog().SetLevel(saved_level_);
  }
  std::string Log() const {
    char path[512];
    MainLog().NumberedFilePath(1, path, sizeof(path));
    return ReadWholeFile(path);
  }
  // Waits until the line is in the log the given number of times.
  bool WaitForLine(const std::string& line, size_t times) const {
    const int64_t deadline = MonotonicMs() + 5000;
    while (CountOccurrences(Log(), line) < times) {
      if (MonotonicMs() > deadline) return false;
      SleepMs(5);
    }
    return true;
  }

  TempDir dir_;
  int32_t saved_level_ = 0;
};

TEST_F(SignalsTest, EachSignalIsLoggedOutsideTheHandlerAndStopsOnlyWhenItShould) {
  EXPECT_TRUE(WaitForLine("Setup Signals", 1));
  struct Case {
    int signal_number;
    const char* line;
    int stop_requests;
  } cases[] = {
      {SIGHUP, "Hangup Signal Catched", 0},
      {SIGUSR1, "SIGUSR1 Signal Catched", 0},
      {SIGUSR2, "SIGUSR1 Signal Catched", 0},
      {SIGPIPE, "SIGPIPE Signal Catched. Do nothing.", 0},
      {SIGTERM, "Terminate Signal Catched", 1},
      {SIGINT, "Ctrl+C Signal Catched", 1},
  };
  for (const Case& c : cases) {
    // SIGUSR1 and SIGUSR2 expect the same line, so the second of them starts at 2 and waits for 3
    // and 4; a fixed count would be met by the older lines.
    const size_t before = CountOccurrences(Log(), c.line);
    const int requests_before = stop_requests.load();
    // Twice: the handler must still be installed after the first delivery.
    for (int round = 1; round <= 2; ++round) {
      ASSERT_EQ(kill(getpid(), c.signal_number), 0);
      EXPECT_TRUE(WaitForLine(c.line, before + round)) << c.line;
    }
    // Read after the second line was seen, so this relies on the callback having run by the time
    // the line is in the log.
    EXPECT_EQ(stop_requests.load() - requests_before, 2 * c.stop_requests) << c.line;
  }
}

TEST_F(SignalsTest, WriteToAClosedPipeFailsInsteadOfEndingTheProcess) {
  int fds[2];
  ASSERT_EQ(pipe2(fds, O_CLOEXEC), 0);
  // With no reader left, the write raises SIGPIPE; the call returns EPIPE only because the signal
  // does not end the process.
  close(fds[0]);
  errno = 0;
  EXPECT_EQ(write(fds[1], "x", 1), -1);
  EXPECT_EQ(errno, EPIPE);
  close(fds[1]);
  EXPECT_TRUE(WaitForLine("SIGPIPE Signal Catched. Do nothing.", 1));
}

TEST_F(SignalsTest, ChildrenStartWithDefaultSignalHandling) {
  char shell_form[4096];
  ASSERT_EQ(ReadCommandOutput("cat /proc/self/status", shell_form, sizeof(shell_form)), kOk);
  char program_form[4096];
  ASSERT_EQ(ReadProgramOutput({"cat", "/proc/self/status"}, program_form, sizeof(program_form)),
            kOk);
  // Blocked and ignored signals survive exec, so a child would keep them unless they are reset
  // before it starts. Here cat reads its own status, once through the command form and once
  // through the program form.
  for (const char* status : {shell_form, program_form}) {
    for (const char* field : {"SigBlk:", "SigIgn:", "SigCgt:"}) {
      EXPECT_EQ(StatusMask(status, field) & HandledSignalBits(), 0u) << field;
    }
  }
}

TEST_F(SignalsTest, StoppedWatcherStillLetsSignalsStopTheService) {
  // From here on no line is logged, so the counter is the only sign that the signal arrived.
  StopSignalWatcher();
  ASSERT_EQ(kill(getpid(), SIGTERM), 0);
  const int64_t deadline = MonotonicMs() + 5000;
  while (stop_requests.load() == 0 && MonotonicMs() < deadline) SleepMs(5);
  EXPECT_EQ(stop_requests.load(), 1);
  SetupSignals();  // a restarted watcher logs what was delivered meanwhile
  EXPECT_TRUE(WaitForLine("Terminate Signal Catched", 1));
}

}  // namespace
