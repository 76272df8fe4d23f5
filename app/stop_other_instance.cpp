#include "app/stop_other_instance.h"

#include <signal.h>
#include <unistd.h>

#include <cstdio>
#include <string>

#include "runtime/device_path.h"
#include "runtime/logger.h"
#include "runtime/processes.h"
#include "runtime/timer.h"

namespace {

constexpr int32_t kWaitStepMs = 100;
constexpr int64_t kStopWaitMs = 30000;

// The RAVIX_ROOT a process was started with, read from /proc/<pid>/environ.
std::string DeviceRootOf(pid_t pid) {
  const std::string path = "/proc/" + std::to_string(pid) + "/environ";
  FILE* file = fopen(path.c_str(), "re");
  if (file == nullptr) return std::string();
  std::string entry;
  std::string root;
  for (int c = fgetc(file);; c = fgetc(file)) {
    if (c == EOF || c == '\0') {
      if (entry.compare(0, 11, "RAVIX_ROOT=") == 0) root = entry.substr(11);
      if (c == EOF) break;
      entry.clear();
    } else {
      entry.push_back(static_cast<char>(c));
    }
  }
  fclose(file);
  while (root.size() > 1 && root.back() == '/') root.pop_back();
  if (root == "/") root.clear();
  return root;
}

// The first running copy of the service for our device root, or -1.
pid_t FindCopyForOurRoot() {
  pid_t skipped = getpid();
  for (;;) {
    const pid_t pid = FindServiceProcess(skipped);
    if (pid < 0) return -1;
    if (DeviceRootOf(pid) == DeviceRoot()) return pid;
    skipped = pid;  // scans continue past the copies of other roots
    if (FindServiceProcessAfter(pid, getpid()) < 0) return -1;
  }
}

bool WaitUntilGone(pid_t pid) {
  const int64_t started = MonotonicMs();
  while (MonotonicMs() - started <= kStopWaitMs) {
    if (ProcessExists(pid) == 0) return true;
    SleepMs(kWaitStepMs);
  }
  return false;
}

}  // namespace

int StopOtherInstance() {
  LogAlways("Stop running Ravix application ...");
  for (;;) {
    const pid_t pid = FindCopyForOurRoot();
    if (pid < 0) {
      LogAlways("No Ravix process to stop. Exiting ...");
      return 0;
    }
    LogAlways("Sending SIGTERM to process PID:%ld", static_cast<long>(pid));
    if (kill(pid, SIGTERM) != 0) {
      LogError("Signal SIGTERM was not sent");
      return 1;
    }
    LogAlways("Waiting when process is finished (up to 30 seconds) ...");
    if (WaitUntilGone(pid)) {
      LogAlways("Process PID:%ld stopped", static_cast<long>(pid));
    } else {
      LogAlways("Process PID:%ld was not stopped after 30 seconds", static_cast<long>(pid));
    }
  }
}
