#include "runtime/signals.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdint>

#include "runtime/logger.h"
#include "runtime/thread.h"

namespace {

constexpr int kHandledSignals[] = {SIGINT, SIGHUP, SIGTERM, SIGUSR1, SIGUSR2, SIGPIPE};
// Written by StopSignalWatcher to wake the watcher; no signal has number 0.
constexpr uint8_t kWakeByte = 0;
// The watcher also looks at its stop request this often.
constexpr int kWatcherPollMs = 1000;

static_assert(ATOMIC_POINTER_LOCK_FREE == 2 && ATOMIC_INT_LOCK_FREE == 2,
              "the signal handler needs lock-free atomics");

std::atomic<StopRequestCallback> stop_callback{nullptr};
std::atomic<int> pipe_write_fd{-1};
int pipe_read_fd = -1;

void OnSignal(int signal_number) {
  const int saved_errno = errno;
  if (signal_number == SIGINT || signal_number == SIGTERM) {
    const StopRequestCallback callback = stop_callback.load();
    if (callback != nullptr) callback();
  }
  const int fd = pipe_write_fd.load();
  if (fd >= 0) {
    // The pipe does not block: when it is full the line is lost, never the process.
    const uint8_t byte = static_cast<uint8_t>(signal_number);
    const ssize_t ignored = write(fd, &byte, 1);
    (void)ignored;
  }
  errno = saved_errno;
}

bool OpenSignalPipe() {
  if (pipe_read_fd >= 0) return true;
  int fds[2];
  if (pipe2(fds, O_CLOEXEC | O_NONBLOCK) != 0) {
    LogError("SYS: Cannot create the signal pipe. errno = %d", errno);
    return false;
  }
  pipe_read_fd = fds[0];
  pipe_write_fd.store(fds[1]);
  return true;
}

void LogPendingSignals() {
  uint8_t bytes[64];
  ssize_t n;
  while ((n = read(pipe_read_fd, bytes, sizeof(bytes))) > 0) {
    for (ssize_t i = 0; i < n; ++i) {
      if (bytes[i] != kWakeByte) LogDebug("%s", SignalLogText(bytes[i]));
    }
  }
}

uint32_t WatchSignals(StopRequest* stop_request, uintptr_t) {
  while (stop_request->load() != 1) {
    struct pollfd readable = {pipe_read_fd, POLLIN, 0};
    if (poll(&readable, 1, kWatcherPollMs) > 0) LogPendingSignals();
  }
  return 0;
}

// Owns the watcher thread; its destructor ends a watcher left running at exit.
class SignalWatcher {
 public:
  ~SignalWatcher() { Stop(); }

  void Start() {
    if (thread_.IsStarted()) return;
    const ErrorCode result = thread_.Start(WatchSignals, 0);
    if (result != kOk) LogError("SYS: Signal watcher not started. ec = %d", result);
  }

  void Stop() {
    if (!thread_.IsStarted()) return;
    thread_.GetStopRequest()->store(1);
    const int fd = pipe_write_fd.load();
    const ssize_t ignored = write(fd, &kWakeByte, 1);
    (void)ignored;
    thread_.Stop();
  }

 private:
  Thread thread_;
};

SignalWatcher& Watcher() {
  static SignalWatcher watcher;
  return watcher;
}

void InstallHandler(int signal_number) {
  struct sigaction action = {};
  action.sa_handler = OnSignal;
  sigemptyset(&action.sa_mask);
  action.sa_flags = SA_RESTART;
  if (sigaction(signal_number, &action, nullptr) != 0) {
    LogError("SYS: Cannot install the handler of signal %d. errno = %d", signal_number, errno);
  }
}

}  // namespace

void SetStopRequestCallback(StopRequestCallback callback) { stop_callback.store(callback); }

void SetupSignals() {
  LogDebug("Setup Signals");
  // Handlers first: creating the watcher thread blocks every signal for a
  // moment, and a stop signal pending then must meet our handler, not the
  // default action. Signals caught before the watcher runs wait in the pipe.
  const bool pipe_open = OpenSignalPipe();
  for (int signal_number : kHandledSignals) InstallHandler(signal_number);
  if (pipe_open) Watcher().Start();
}

void StopSignalWatcher() { Watcher().Stop(); }

const char* SignalLogText(int signal_number) {
  switch (signal_number) {
    case SIGHUP:
      return "Hangup Signal Catched";
    case SIGINT:
      return "Ctrl+C Signal Catched";
    case SIGUSR1:
    case SIGUSR2:
      return "SIGUSR1 Signal Catched";
    case SIGPIPE:
      return "SIGPIPE Signal Catched. Do nothing.";
    case SIGTERM:
      return "Terminate Signal Catched";
    default:
      return "Unknown Signal Catched";
  }
}
