/*
 * Formats log lines, appends them to the current numbered file and can echo them to standard
 * output. The macros at the end turn each printf-style call into WriteLine after a level check.
 * WriteLine and LogHexDump then take the same path: lock, timestamp, build one line, emit it,
 * rotate if the file has grown enough, unlock.
 */
#include "runtime/logger.h"

#include <sys/time.h>
#include <unistd.h>

#include <cstring>
#include <ctime>
#include <string>

#include "runtime/device_path.h"

namespace {

constexpr const char kBoardLogDirectory[] = "/home/root/ravix/logs";
constexpr const char kLogFileStem[] = "ravix-log-";

const char* TagForType(int type) {
  switch (type) {
    case Logger::kPlain: return "";
    case Logger::kWarning: return "[WARNING]";
    case Logger::kError: return "[ERROR]";
    default: return "[UNKNWON]";
  }
}

// Unlike strncpy, snprintf terminates the copy even when it has to cut the text.
void CopyText(char* out, int size, const char* text) {
  snprintf(out, static_cast<size_t>(size), "%s", text);
}

}  // namespace

Logger::Logger() {
  message_[0] = timestamp_[0] = tag_[0] = '\0';
  if (pthread_mutex_init(&mutex_, nullptr) != 0) {
    printf("*** FATAL ERROR *** : Failed to INIT log file mutex.\n");
  }
  // Comes last because it locks the mutex initialised above.
  SetLogDirectory(MapDevicePath(kBoardLogDirectory).c_str());
}

Logger::~Logger() { pthread_mutex_destroy(&mutex_); }

void Logger::SetLevel(int32_t level) {
  if (level < kLevelError) level = kLevelError;
  if (level > kLevelDebug) level = kLevelDebug;
  level_.store(level, std::memory_order_relaxed);
}

void Logger::SetLogDirectory(const char* directory) {
  Lock();
  // For "/tmp/logs" the prefix becomes "/tmp/logs/ravix-log-" and the current file
  // "/tmp/logs/ravix-log-01.txt". Both change under one lock, so a line is not written to one
  // directory and rotated in another.
  snprintf(file_prefix_, sizeof(file_prefix_), "%s/%s", directory, kLogFileStem);
  NumberedFilePath(1, current_file_, sizeof(current_file_));
  Unlock();
}

// Takes no lock itself: SetLogDirectory and RotateIfNeeded call it while holding the mutex, which
// one thread must not lock twice.
void Logger::NumberedFilePath(int n, char* out, int size) const {
  snprintf(out, static_cast<size_t>(size), "%s%02d.txt", file_prefix_, n);
}

// A failure is printed, not logged, since logging would need this same mutex. The caller carries
// on either way.
void Logger::Lock() {
  if (pthread_mutex_lock(&mutex_) != 0 && console_echo_.load(std::memory_order_relaxed)) {
    printf("*** FATAL ERROR *** : Failed to LOCK log file mutex.\n");
  }
}

void Logger::Unlock() {
  if (pthread_mutex_unlock(&mutex_) != 0 && console_echo_.load(std::memory_order_relaxed)) {
    printf("*** FATAL ERROR *** : Failed to UNLOCK log file mutex.\n");
  }
}

void Logger::FormatTimestamp() {
  struct timeval now;
  gettimeofday(&now, nullptr);
  struct tm local;
  time_t seconds = now.tv_sec;
  localtime_r(&seconds, &local);
  // Microseconds are cut, not rounded: 999999 prints as .999, so the seconds never need a carry.
  snprintf(timestamp_, sizeof(timestamp_), "%04d/%02d/%02d %02d:%02d:%02d.%03d",
           local.tm_year + 1900, local.tm_mon + 1, local.tm_mday, local.tm_hour, local.tm_min,
           local.tm_sec, static_cast<int>(now.tv_usec / 1000));
}

// Writes one finished line (already holding its newline) to the enabled
// outputs; file_size receives the size of the current file afterwards, or -1.
void Logger::EmitText(const char* text, long* file_size) {
  *file_size = -1;
  if (console_echo_.load(std::memory_order_relaxed)) {
    fputs(text, stdout);
    // Flushed per line, so output shows at once even when stdout is a pipe or a file.
    fflush(stdout);
  }
  if (!file_logging_.load(std::memory_order_relaxed)) return;
  // Append mode creates a missing file, which is how a new current file appears after rotation. If
  // the open fails, the line is dropped from the file and the size stays -1.
  FILE* file = fopen(current_file_, "ae");
  if (file == nullptr) return;
  fputs(text, file);
  *file_size = ftell(file);
  fclose(file);
}

void Logger::RotateIfNeeded(long file_size) {
  // The -1 of an unwritten file also ends here. The check follows the write, so the line that
  // reaches the limit stays in the old file.
  if (file_size < kRotateSize) return;
  char from[kPathCapacity];
  char to[kPathCapacity];
  // Counts down so that each rename finds its target name free: 10 is deleted, 09 becomes 10, and
  // at last 01 becomes 02. Counting up would push 01 over each older file in turn.
  for (int n = kRotatedFiles; n >= 1; --n) {
    NumberedFilePath(n, from, sizeof(from));
    if (access(from, F_OK) != 0) continue;
    if (n == kRotatedFiles) {
      unlink(from);
    } else {
      NumberedFilePath(n + 1, to, sizeof(to));
      rename(from, to);
    }
  }
}

void Logger::WriteLine(int type, const char* format, va_list args) {
  // Only the outputs are checked here; the level is left to the callers' WouldWrite test.
  if (OutputsOff()) return;
  Lock();
  FormatTimestamp();
  vsnprintf(message_, kMessageCapacity - 1, format, args);
  CopyText(tag_, sizeof(tag_), TagForType(type));
  // The line goes out as one piece so that concurrent writers of the same
  // file (another copy of the service) never interleave inside a line.
  char line[sizeof(timestamp_) + sizeof(tag_) + kMessageCapacity + 8];
  // The 8 spare bytes cover the separators, newline and terminator, so the newline is not cut off.
  // An empty tag leaves two blanks before the message.
  snprintf(line, sizeof(line), "%s : %s %s\n", timestamp_, tag_, message_);
  long file_size = -1;
  EmitText(line, &file_size);
  RotateIfNeeded(file_size);
  Unlock();
}

void Logger::LogHexDump(const char* title, const void* bytes, int32_t count) {
  // The level is not consulted, so a dump is written at any level while an output is on.
  if (OutputsOff()) return;
  const uint8_t* data = static_cast<const uint8_t*>(bytes);
  if (data == nullptr) count = 0;
  if (title == nullptr) title = "";
  Lock();
  FormatTimestamp();
  std::string line;
  // Each byte takes three characters, plus two blanks between groups of eight: 16 bytes need 50,
  // and 64 are reserved. The 96 is for timestamp and title; a longer title just makes the string
  // grow.
  line.reserve(static_cast<size_t>(count > 0 ? count : 0) * 4 + 96);
  line.append(timestamp_).append(" : ").append(title).append(" - ");
  char hex[4];
  for (int32_t k = 0; k < count; ++k) {
    if (k != 0 && k % 8 == 0) line.append("  ");
    snprintf(hex, sizeof(hex), "%02x ", data[k]);
    line.append(hex);
  }
  line.push_back('\n');
  long file_size = -1;
  EmitText(line.c_str(), &file_size);
  RotateIfNeeded(file_size);
  Unlock();
}

// A macro, because va_start must run inside the variadic function itself.
#define RAVIX_LOG_METHOD(name, type, minimum_level)  \
  void Logger::name(const char* format, ...) {       \
    if (!WouldWrite(minimum_level)) return;          \
    va_list args;                                    \
    va_start(args, format);                          \
    WriteLine(type, format, args);                   \
    va_end(args);                                    \
  }

// LogAlways pairs the untagged type with the lowest level, so no level setting silences it.
RAVIX_LOG_METHOD(LogError, kError, kLevelError)
RAVIX_LOG_METHOD(LogWarning, kWarning, kLevelWarning)
RAVIX_LOG_METHOD(LogDebug, kPlain, kLevelDebug)
RAVIX_LOG_METHOD(LogAlways, kPlain, kLevelError)
#undef RAVIX_LOG_METHOD

Logger& MainLog() {
  // Never destroyed: threads may still log while static objects are torn down.
  static Logger* main_log = new Logger;
  return *main_log;
}

// Calls WriteLine, not the member of the same name, because a "..." list cannot be passed on to
// another variadic function.
#define RAVIX_LOG_FUNCTION(name, type, minimum_level) \
  void name(const char* format, ...) {                \
    Logger& log = MainLog();                          \
    if (!log.WouldWrite(minimum_level)) return;       \
    va_list args;                                     \
    va_start(args, format);                           \
    log.WriteLine(type, format, args);                \
    va_end(args);                                     \
  }

RAVIX_LOG_FUNCTION(LogError, Logger::kError, Logger::kLevelError)
RAVIX_LOG_FUNCTION(LogWarning, Logger::kWarning, Logger::kLevelWarning)
RAVIX_LOG_FUNCTION(LogDebug, Logger::kPlain, Logger::kLevelDebug)
RAVIX_LOG_FUNCTION(LogAlways, Logger::kPlain, Logger::kLevelError)
#undef RAVIX_LOG_FUNCTION

void LogHexDump(const char* title, const void* bytes, int32_t count) {
  MainLog().LogHexDump(title, bytes, count);
}
