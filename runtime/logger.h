// The service's text log.
//
// One line per event: a local timestamp with milliseconds, a severity tag and
// the message, appended to "/home/root/ravix/logs/ravix-log-01.txt" (under the
// device root) and, with console echo on, printed to standard output. Once the
// current file holds 1 MiB it is rotated into at most ten numbered files
// (01 newest ... 10 oldest). Each line opens, appends and closes the file, so a
// rotated or deleted file is never held open.
//
// Thread safety: every operation may be called from any thread. One mutex
// serialises the formatting buffers, the output and the rotation. The flags
// and the level are atomics: a line below the level, or with both outputs
// off, returns before any formatting and without taking the lock.
//
// Messages are printf formats checked by the compiler; text from outside is
// always passed as an argument ("%s"), never as the format. Passwords are
// never logged.
#pragma once

#include <pthread.h>

#include <atomic>
#include <cstdarg>
#include <cstdint>
#include <cstdio>

#define RAVIX_PRINTF_FORMAT(fmt_index, first_arg) \
  __attribute__((format(printf, fmt_index, first_arg)))

class Logger {
 public:
  enum LineType : int { kPlain = 0, kWarning = 1, kError = 2 };
  enum Level : int32_t { kLevelError = 0, kLevelWarning = 1, kLevelDebug = 2 };

  static constexpr int kMessageCapacity = 2048;  // at most 2046 characters kept
  static constexpr int kPathCapacity = 512;
  static constexpr int kRotatedFiles = 10;
  static constexpr long kRotateSize = 1048576;

  Logger();
  virtual ~Logger();
  Logger(const Logger&) = delete;
  Logger& operator=(const Logger&) = delete;

  void SetConsoleEcho(uint32_t on) { console_echo_.store(on != 0, std::memory_order_relaxed); }
  void SetFileLogging(uint32_t on) { file_logging_.store(on != 0, std::memory_order_relaxed); }
  // Stores the level, clamped to 0..2.
  void SetLevel(int32_t level);
  int32_t GetLevel() const { return level_.load(std::memory_order_relaxed); }

  // Directory of the numbered files; the current file is number 1 of
  // "<directory>/ravix-log-%02d.txt". Defaults to the board's log directory.
  void SetLogDirectory(const char* directory);
  // Path of rotated file number n (1 = the current file).
  void NumberedFilePath(int n, char* out, int size) const;

  void LogError(const char* format, ...) RAVIX_PRINTF_FORMAT(2, 3);
  void LogWarning(const char* format, ...) RAVIX_PRINTF_FORMAT(2, 3);
  void LogDebug(const char* format, ...) RAVIX_PRINTF_FORMAT(2, 3);
  void LogAlways(const char* format, ...) RAVIX_PRINTF_FORMAT(2, 3);
  void LogHexDump(const char* title, const void* bytes, int32_t count);

  // Whether a line of the given level would be written at all.
  bool WouldWrite(int32_t minimum_level) const {
    return (console_echo_.load(std::memory_order_relaxed) ||
            file_logging_.load(std::memory_order_relaxed)) &&
           level_.load(std::memory_order_relaxed) >= minimum_level;
  }

  void WriteLine(int type, const char* format, va_list args) RAVIX_PRINTF_FORMAT(3, 0);

 private:
  bool OutputsOff() const {
    return !console_echo_.load(std::memory_order_relaxed) &&
           !file_logging_.load(std::memory_order_relaxed);
  }
  void Lock();
  void Unlock();
  void FormatTimestamp();
  void EmitText(const char* text, long* file_size);
  void RotateIfNeeded(long file_size);

  char current_file_[kPathCapacity];
  char file_prefix_[kPathCapacity - 16];  // numbered files are "<prefix>%02d.txt"
  char message_[kMessageCapacity];
  char timestamp_[64];
  char tag_[16];
  std::atomic<bool> console_echo_{false};
  std::atomic<bool> file_logging_{false};
  std::atomic<int32_t> level_{kLevelError};
  pthread_mutex_t mutex_;
};

// The process-wide main log. It exists before main() runs, with both outputs off.
Logger& MainLog();

// Shorthands for the main log.
void LogError(const char* format, ...) RAVIX_PRINTF_FORMAT(1, 2);
void LogWarning(const char* format, ...) RAVIX_PRINTF_FORMAT(1, 2);
void LogDebug(const char* format, ...) RAVIX_PRINTF_FORMAT(1, 2);
void LogAlways(const char* format, ...) RAVIX_PRINTF_FORMAT(1, 2);
void LogHexDump(const char* title, const void* bytes, int32_t count);
