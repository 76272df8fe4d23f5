// Waiting with a deadline instead of sleeping a fixed time.
//
// Tests that wait for something another process does (a log line, a file, a
// listening port) poll for it with these helpers, so a fast machine moves on
// at once and a loaded one still gets the whole time limit. All durations run
// on the monotonic clock. Safe from any thread.
#pragma once

#include <functional>
#include <string>

// Polls `condition` every `poll_ms` until it holds or `timeout_ms` have
// passed; returns whether it held. The condition is always tried at least
// once, and once more at the deadline.
bool WaitUntil(const std::function<bool()>& condition, int timeout_ms, int poll_ms = 10);

// Waits until the file at `path` contains `text` anywhere.
bool WaitForFileText(const std::string& path, const std::string& text, int timeout_ms);
