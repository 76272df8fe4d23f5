/*
 * Splits log text into lines, checks each against a fixed timestamp shape and separates tag from
 * message. The text and message functions both build on the single-line parser, so they agree on
 * what counts as a log line.
 */
#include "support/service_log.h"

#include <cctype>
#include <cstddef>

namespace {

// Each 'd' stands for one digit and other characters must match exactly. The shape has 23
// characters and the separator 3, so the body starts at index 26.
constexpr char kTimestampShape[] = "dddd/dd/dd dd:dd:dd.ddd";
constexpr size_t kTimestampLength = sizeof(kTimestampShape) - 1;
constexpr char kSeparator[] = " : ";
constexpr size_t kBodyStart = kTimestampLength + sizeof(kSeparator) - 1;

bool HasTimestamp(const std::string& line) {
  if (line.size() < kBodyStart) return false;
  for (size_t i = 0; i < kTimestampLength; ++i) {
    const bool digit = isdigit(static_cast<unsigned char>(line[i])) != 0;
    if (kTimestampShape[i] == 'd' ? !digit : line[i] != kTimestampShape[i]) return false;
  }
  return line.compare(kTimestampLength, sizeof(kSeparator) - 1, kSeparator) == 0;
}

}  // namespace

bool ParseLogLine(const std::string& line, LogLine* parsed) {
  if (!HasTimestamp(line)) return false;
  parsed->timestamp = line.substr(0, kTimestampLength);
  parsed->tag.clear();
  const std::string body = line.substr(kBodyStart);
  if (!body.empty() && body[0] == '[') {
    const size_t close = body.find("] ");
    // The timestamp is already stored and the tag cleared here, so the output is meaningful only
    // when true is returned.
    if (close == std::string::npos) return false;
    parsed->tag = body.substr(0, close + 1);
    // For "[ERROR] disk full", close is 6: the tag takes 7 characters and the message starts at 8.
    parsed->message = body.substr(close + 2);
  } else if (!body.empty() && body[0] == ' ') {
    parsed->message = body.substr(1);
  } else {
    parsed->message = body;  // a byte dump: "<title> - xx xx ..."
  }
  return true;
}

std::vector<LogLine> ParseLogText(const std::string& text) {
  std::vector<LogLine> lines;
  size_t start = 0;
  for (size_t end; (end = text.find('\n', start)) != std::string::npos; start = end + 1) {
    LogLine parsed;
    if (ParseLogLine(text.substr(start, end - start), &parsed)) lines.push_back(parsed);
  }
  return lines;
}

std::vector<std::string> LogMessages(const std::string& text) {
  std::vector<std::string> messages;
  for (const LogLine& line : ParseLogText(text)) messages.push_back(line.message);
  return messages;
}
