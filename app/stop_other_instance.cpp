/*
 * Stops running copies one at a time: each round searches afresh, signals the process found and
 * polls until it is gone or the wait ends. The loop ends when the search finds none or a signal
 * cannot be sent.
 */
#include "app/stop_other_instance.h"

#include <signal.h>
#include <unistd.h>

#include "runtime/logger.h"
#include "runtime/processes.h"
#include "runtime/timer.h"

namespace {

constexpr int32_t kWaitStepMs = 100;
constexpr int64_t kStopWaitMs = 30000;

bool WaitUntilGone(pid_t pid) {
  const int64_t started = MonotonicMs();
  while (MonotonicMs() - started <= kStopWaitMs) {
    // Only 0 counts as gone; another answer keeps the wait going.
    if (ProcessExists(pid) == 0) return true;
    SleepMs(kWaitStepMs);
  }
  return false;
}

}  // namespace

int StopOtherInstance() {
  LogAlways("Stop running Ravix application ...");
  for (;;) {
    // The own PID is passed because this process runs the service's executable too.
    const pid_t pid = FindServiceProcess(getpid());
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
