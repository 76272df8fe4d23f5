// Reading the service's text log as a test sees it.
//
// A log line is "<timestamp> : <tag> <message>": the timestamp
// "YYYY/MM/DD hh:mm:ss.mmm", a tag such as "[ERROR]" or "[WARNING]" (empty for
// plain lines, which therefore show two blanks after the colon), and the
// message. Byte dumps are "<timestamp> : <title> - xx xx ..." and come back
// with an empty tag and the rest of the line as their message. Tests compare
// messages, never timestamps. Pure functions; safe from any thread.
#pragma once

#include <string>
#include <vector>

struct LogLine {
  std::string timestamp;
  std::string tag;      // "", "[WARNING]", "[ERROR]", ...
  std::string message;
};

// False when `line` (without its newline) is not a log line.
bool ParseLogLine(const std::string& line, LogLine* parsed);

// The complete log lines of `text`, in order; other lines and a last line
// still without its newline (a writer caught half-way) are left out.
std::vector<LogLine> ParseLogText(const std::string& text);

// Only the messages of ParseLogText(text).
std::vector<std::string> LogMessages(const std::string& text);
