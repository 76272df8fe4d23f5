/*
 * Starts a child process with its standard output on a pipe and cuts that output into lines under
 * a time limit. NextLine keeps bytes beyond the returned line in pending_ for the next call, and
 * WaitForLine calls it until a prefix matches.
 */
#include "support/tool_process.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>

#include "runtime/timer.h"

extern char** environ;

std::string ToolPath(const std::string& name) { return std::string(RAVIX_TOOLS_DIR) + "/" + name; }

ToolProcess::ToolProcess(const std::string& program, const std::vector<std::string>& arguments) {
  std::vector<std::string> words{program};
  words.insert(words.end(), arguments.begin(), arguments.end());
  std::vector<char*> argv;
  // argv points into the strings of words, so words must not change until the spawn is done.
  for (std::string& word : words) argv.push_back(&word[0]);
  argv.push_back(nullptr);
  int pipe_fds[2];
  // Close-on-exec keeps both pipe ends out of the new program; the copy made by dup2 on standard
  // output stays open.
  if (pipe2(pipe_fds, O_CLOEXEC) != 0) return;
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, pipe_fds[1], STDOUT_FILENO);
  if (posix_spawn(&pid_, argv[0], &actions, nullptr, argv.data(), environ) != 0) pid_ = -1;
  posix_spawn_file_actions_destroy(&actions);
  // The parent must drop its write end, or read would never report the end of output after the
  // child exits.
  close(pipe_fds[1]);
  output_ = pipe_fds[0];
}

ToolProcess::~ToolProcess() {
  if (pid_ > 0) {
    kill(pid_, SIGTERM);
    while (waitpid(pid_, nullptr, 0) < 0 && errno == EINTR) {
    }
  }
  if (output_ >= 0) close(output_);
}

std::string ToolProcess::NextLine(int timeout_ms) {
  const int64_t deadline = MonotonicMs() + timeout_ms;
  for (;;) {
    const size_t end = pending_.find('\n');
    if (end != std::string::npos) {
      const std::string line = pending_.substr(0, end);
      pending_.erase(0, end + 1);
      return line;
    }
    const int64_t left = deadline - MonotonicMs();
    pollfd entry{output_, POLLIN, 0};
    if (left <= 0) return "";
    const int ready = poll(&entry, 1, static_cast<int>(left));
    if (ready < 0 && errno == EINTR) continue;
    if (ready <= 0) return "";
    char buffer[256];
    const ssize_t got = read(output_, buffer, sizeof(buffer));
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) {
      // An unfinished last line stays in pending_ and is not returned.
      output_closed_ = true;
      return "";
    }
    pending_.append(buffer, static_cast<size_t>(got));
  }
}

std::string ToolProcess::WaitForLine(const std::string& prefix, int timeout_ms) {
  const int64_t deadline = MonotonicMs() + timeout_ms;
  for (;;) {
    const int64_t left = deadline - MonotonicMs();
    if (left <= 0) return "";
    const std::string line = NextLine(static_cast<int>(left));
    // An empty result before the deadline with the output still open is a blank line, so the
    // search goes on.
    if (line.empty() && (output_closed_ || MonotonicMs() >= deadline)) return "";
    if (line.compare(0, prefix.size(), prefix) == 0) return line.substr(prefix.size());
  }
}
