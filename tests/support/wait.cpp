/*
 * Polls a condition against a monotonic deadline, with a file-content check built on top.
 */
#include "support/wait.h"

#include <cstdint>

#include "runtime/timer.h"
#include "support/temp_dir.h"

bool WaitUntil(const std::function<bool()>& condition, int timeout_ms, int poll_ms) {
  const int64_t deadline = MonotonicMs() + timeout_ms;
  while (!condition()) {
    const int64_t left = deadline - MonotonicMs();
    if (left <= 0) return condition();
    // The last sleep is cut to the time left: 25 ms with a 10 ms poll sleeps 10, 10 and 5.
    SleepMs(static_cast<int32_t>(left < poll_ms ? left : poll_ms));
  }
  return true;
}

bool WaitForFileText(const std::string& path, const std::string& text, int timeout_ms) {
  return WaitUntil(
      [&] { return ReadWholeFile(path).find(text) != std::string::npos; }, timeout_ms);
}
