// Helpers shared by the TCP socket and server tests: the main log redirected
// into a temporary directory, waiting with a deadline, a loopback listener
// and the count of open descriptors.
#pragma once

#include <dirent.h>

#include <cstdint>
#include <string>

#include "runtime/logger.h"
#include "runtime/tcp_socket.h"
#include "runtime/timer.h"
#include "support/temp_dir.h"

// Sends the main log's lines to a temporary directory for one test.
class MainLogCapture {
 public:
  MainLogCapture() {
    MainLog().SetLogDirectory(dir_.path().c_str());
    MainLog().SetLevel(Logger::kLevelDebug);
    MainLog().SetFileLogging(1);
  }
  ~MainLogCapture() { MainLog().SetFileLogging(0); }
  MainLogCapture(const MainLogCapture&) = delete;
  MainLogCapture& operator=(const MainLogCapture&) = delete;

  std::string Text() const {
    char path[Logger::kPathCapacity];
    MainLog().NumberedFilePath(1, path, sizeof(path));
    return ReadWholeFile(path);
  }
  bool Contains(const std::string& line) const { return Text().find(line) != std::string::npos; }

 private:
  TempDir dir_;
};

// Polls the condition every few milliseconds until it holds or the time is up.
template <typename Condition>
bool WaitUntil(Condition condition, int32_t timeout_ms = 5000) {
  const int64_t deadline = MonotonicMs() + timeout_ms;
  while (!condition()) {
    if (MonotonicMs() >= deadline) return false;
    SleepMs(2);
  }
  return true;
}

// A socket listening on an ephemeral loopback port.
inline uint32_t ListenOnLoopback(TcpSocket2* listener, int32_t backlog = 16) {
  if (listener->Create() != kOk || listener->Bind("127.0.0.1", 0) != kOk ||
      listener->Listen(backlog) != kOk) {
    return 0;
  }
  return listener->LocalPort();
}

inline int CountOpenDescriptors() {
  int count = 0;
  DIR* directory = opendir("/proc/self/fd");
  if (directory == nullptr) return -1;
  while (const struct dirent* entry = readdir(directory)) {
    if (entry->d_name[0] != '.') ++count;
  }
  closedir(directory);
  return count;
}
