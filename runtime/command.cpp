/*
 * Runs programs either through the shell or directly from an argument vector. The direct form goes
 * through SpawnProgram, which starts the child, and WaitForProgram, which collects its status and
 * enforces the limits. ReadProgramOutput adds a pipe between the two and drains it before waiting.
 * Each child started has to be waited for, also after a kill, or it would remain as a zombie.
 */
#include "runtime/command.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "runtime/logger.h"
#include "runtime/timer.h"

extern char** environ;

namespace {

constexpr int32_t kRetryPauseMs = 250;
constexpr int kPollStepMs = 50;

// Appends what fits of a piece of output, keeping the buffer terminated.
void AppendOutput(char* buffer, size_t size, size_t* used, const char* piece, size_t length) {
  // Requires size to be at least 1 and *used at most size - 1, otherwise the subtraction wraps;
  // the callers reject size 0. With size 8 and 5 used, 2 more characters fit and the terminator
  // lands at index 7.
  const size_t room = size - 1 - *used;
  const size_t take = length < room ? length : room;
  memcpy(buffer + *used, piece, take);
  *used += take;
  buffer[*used] = '\0';
}

// A timeout of 0 is reached at the first check, a negative one never. The stop request counts
// whatever the timeout.
bool LimitReached(const ProgramLimits& limits, int64_t started_ms) {
  if (limits.stop_request != nullptr && limits.stop_request->load() == 1) return true;
  return limits.timeout_ms >= 0 && MonotonicMs() - started_ms >= limits.timeout_ms;
}

// Starts argv with its standard output on output_fd (-1: inherited).
pid_t SpawnProgram(const std::vector<std::string>& argv, int output_fd) {
  std::vector<char*> args;
  // The pointers borrow the strings of argv, which must stay alive until the spawn call returns.
  for (const std::string& arg : argv) args.push_back(const_cast<char*>(arg.c_str()));
  args.push_back(nullptr);

  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  // The copy made by dup2 is not close-on-exec, so the child keeps its output while the original
  // pipe descriptors close.
  if (output_fd >= 0) posix_spawn_file_actions_adddup2(&actions, output_fd, STDOUT_FILENO);

  posix_spawnattr_t attributes;
  posix_spawnattr_init(&attributes);
  sigset_t signals;
  sigemptyset(&signals);
  posix_spawnattr_setsigmask(&attributes, &signals);
  sigfillset(&signals);
  posix_spawnattr_setsigdefault(&attributes, &signals);
  // Without these flags the signal mask and default dispositions set above would be ignored.
  posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);

  pid_t pid = -1;
  const int result = posix_spawnp(&pid, args[0], &actions, &attributes, args.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  posix_spawnattr_destroy(&attributes);
  if (result != 0) {
    // posix_spawnp returns its error instead of setting errno; RunProgram logs errno.
    errno = result;
    return -1;
  }
  return pid;
}

// Waits for the child; kills it when a limit is reached. Returns the raw
// status, or -1 when it was killed or could not be waited for.
int32_t WaitForProgram(pid_t pid, const ProgramLimits& limits, int64_t started_ms) {
  for (;;) {
    int status = 0;
    // Without limits the call simply blocks. With a timeout or stop request WNOHANG makes it
    // return 0 while the child runs, and the loop looks again every 10 ms.
    const pid_t done = waitpid(pid, &status, limits.timeout_ms < 0 && !limits.stop_request ? 0 : WNOHANG);
    if (done == pid) return static_cast<int32_t>(status);
    if (done < 0 && errno != EINTR) return -1;
    if (done == 0) {
      if (LimitReached(limits, started_ms)) {
        kill(pid, SIGKILL);
        // SIGKILL cannot be caught, so this blocking wait is there to collect the child.
        while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
        }
        return -1;
      }
      SleepMs(kPollStepMs / 5);
    }
  }
}

}  // namespace

std::string JoinArguments(const std::vector<std::string>& argv) {
  std::string line;
  for (const std::string& arg : argv) {
    if (!line.empty()) line.push_back(' ');
    line.append(arg);
  }
  return line;
}

int32_t ExecuteCommand(const char* command, int32_t attempts) {
  if (command == nullptr) return kErrMissingArgument;
  LogDebug("SYS: Execute [%s]", command);
  int32_t status = 0;
  for (int32_t attempt = 0; attempt < attempts; ++attempt) {
    status = system(command);
    if (status == 0) return 0;
    // No child was created or its status could not be fetched, so this ends the attempts instead
    // of retrying.
    if (status == -1) {
      LogError("system() call failed. errno = %d", errno);
      return -1;
    }
    LogError("Command [%s] failed. ec = %d", command, status);
    SleepMs(kRetryPauseMs);
  }
  return status;
}

ErrorCode ReadCommandOutput(const char* command, char* buffer, size_t size) {
  if (command == nullptr || buffer == nullptr || size == 0) return kErrMissingArgument;
  memset(buffer, 0, size);
  FILE* pipe = popen(command, "re");
  if (pipe == nullptr) return kErrCannotOpen;
  size_t used = 0;
  char piece[511];
  // Reads on even when the buffer is full, so the command is not blocked by a full pipe; the
  // surplus is dropped.
  while (fgets(piece, sizeof(piece), pipe) != nullptr) {
    AppendOutput(buffer, size, &used, piece, strlen(piece));
  }
  pclose(pipe);
  return kOk;
}

int32_t RunProgram(const std::vector<std::string>& argv, int32_t attempts,
                   const ProgramLimits& limits) {
  if (argv.empty() || argv[0].empty()) return kErrMissingArgument;
  const std::string line = JoinArguments(argv);
  LogDebug("SYS: Execute [%s]", line.c_str());
  int32_t status = 0;
  for (int32_t attempt = 0; attempt < attempts; ++attempt) {
    // Taken anew for each attempt, so a retry gets the full timeout again.
    const int64_t started_ms = MonotonicMs();
    const pid_t pid = SpawnProgram(argv, -1);
    if (pid < 0) {
      LogError("Program [%s] could not be started. errno = %d", argv[0].c_str(), errno);
      return -1;
    }
    status = WaitForProgram(pid, limits, started_ms);
    if (status == 0) return 0;
    LogError("Command [%s] failed. ec = %d", line.c_str(), status);
    // A run ended by its limits is not repeated; other failures use up the remaining attempts.
    if (status == -1 && LimitReached(limits, started_ms)) return -1;
    SleepMs(kRetryPauseMs);
  }
  return status;
}

// Returns kOk once the program was started, even if it failed or was killed; only *status tells
// the difference.
ErrorCode ReadProgramOutput(const std::vector<std::string>& argv, char* buffer, size_t size,
                            int32_t* status, const ProgramLimits& limits) {
  if (argv.empty() || argv[0].empty() || buffer == nullptr || size == 0) {
    return kErrMissingArgument;
  }
  memset(buffer, 0, size);
  if (status != nullptr) *status = -1;
  int fds[2];
  if (pipe2(fds, O_CLOEXEC) != 0) return kErrCannotOpen;
  const int64_t started_ms = MonotonicMs();
  const pid_t pid = SpawnProgram(argv, fds[1]);
  // The parent's copy of the write end must be closed, or read would never report the end of the
  // output.
  close(fds[1]);
  if (pid < 0) {
    close(fds[0]);
    return kErrCannotOpen;
  }
  size_t used = 0;
  char piece[512];
  bool killed = false;
  for (;;) {
    struct pollfd readable = {fds[0], POLLIN, 0};
    // Waiting in short steps lets the limits be checked while the program is silent. The check
    // also follows each read, so constant output cannot postpone it.
    const int ready = poll(&readable, 1, kPollStepMs);
    if (ready < 0 && errno != EINTR) break;
    if (ready > 0) {
      const ssize_t n = read(fds[0], piece, sizeof(piece));
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) break;
      AppendOutput(buffer, size, &used, piece, static_cast<size_t>(n));
    }
    if (LimitReached(limits, started_ms)) {
      kill(pid, SIGKILL);
      killed = true;
      break;
    }
  }
  close(fds[0]);
  // Collects the child in every case. After a kill the raw status could be that of SIGKILL, so the
  // next line reports -1 instead.
  const int32_t result = WaitForProgram(pid, limits, started_ms);
  if (status != nullptr) *status = killed ? -1 : result;
  return kOk;
}
