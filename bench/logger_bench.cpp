// Throughput of the text log at DEBUG against the ceiling of plain buffered
// writes, and the cost of a debug line that the level suppresses.
//
// The log opens, appends to and closes its file for every line (so a rotated
// or deleted file is never held open) and rotates at 1 MiB; the ceiling is an
// fwrite loop of the same lines, already formatted, into one open file. A
// middle figure formats each line as the log does but keeps the file open,
// which shows how the gap divides between formatting and the per-line open.
//
// Usage: logger_bench [lines]   (files go to $TMPDIR, default /tmp)
#include <ftw.h>
#include <stdlib.h>
#include <sys/time.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <ctime>
#include <string>
#include <vector>

#include "runtime/logger.h"
#include "runtime/timer.h"

namespace {

constexpr int kRepetitions = 3;
constexpr int kSuppressedCalls = 20000000;
constexpr const char kFormat[] = "DL [MB]: Tag %d [%s]: raw %u value %.3f status %s";

int RemoveEntry(const char* path, const struct stat*, int, struct FTW*) {
  remove(path);
  return 0;
}

std::string MakeTempDirectory() {
  const char* base = getenv("TMPDIR");
  std::string pattern = std::string(base != nullptr ? base : "/tmp") + "/ravix-bench-XXXXXX";
  std::vector<char> buffer(pattern.begin(), pattern.end());
  buffer.push_back('\0');
  if (mkdtemp(buffer.data()) == nullptr) return "";
  return buffer.data();
}

void RemoveTree(const std::string& path) { nftw(path.c_str(), RemoveEntry, 16, FTW_DEPTH | FTW_PHYS); }

std::string Timestamp() {
  struct timeval now;
  gettimeofday(&now, nullptr);
  struct tm local;
  time_t seconds = now.tv_sec;
  localtime_r(&seconds, &local);
  char text[64];
  snprintf(text, sizeof(text), "%04d/%02d/%02d %02d:%02d:%02d.%03d", local.tm_year + 1900,
           local.tm_mon + 1, local.tm_mday, local.tm_hour, local.tm_min, local.tm_sec,
           static_cast<int>(now.tv_usec / 1000));
  return text;
}

// The n-th line as the log writes it (an untagged debug line).
std::string FormattedLine(int n, const std::string& timestamp) {
  char message[Logger::kMessageCapacity];
  snprintf(message, sizeof(message) - 1, kFormat, n % 100, "Boiler temperature",
           static_cast<unsigned>(n), n * 0.125, "OK");
  return timestamp + " :  " + message + "\n";
}

double Median(std::vector<double> values) {
  std::sort(values.begin(), values.end());
  return values[values.size() / 2];
}

double LoggerLinesPerSecond(const std::string& directory, int lines) {
  Logger log;
  log.SetLogDirectory(directory.c_str());
  log.SetFileLogging(1);
  log.SetLevel(Logger::kLevelDebug);
  const double start = MonotonicSeconds();
  for (int n = 0; n < lines; ++n) {
    log.LogDebug(kFormat, n % 100, "Boiler temperature", static_cast<unsigned>(n), n * 0.125,
                 "OK");
  }
  return lines / (MonotonicSeconds() - start);
}

double FormatAndWriteLinesPerSecond(const std::string& path, int lines) {
  FILE* file = fopen(path.c_str(), "we");
  if (file == nullptr) return 0;
  const double start = MonotonicSeconds();
  for (int n = 0; n < lines; ++n) {
    const std::string line = FormattedLine(n, Timestamp());
    fwrite(line.data(), 1, line.size(), file);
  }
  fclose(file);
  return lines / (MonotonicSeconds() - start);
}

double PlainWriteLinesPerSecond(const std::string& path, const std::vector<std::string>& lines) {
  FILE* file = fopen(path.c_str(), "we");
  if (file == nullptr) return 0;
  const double start = MonotonicSeconds();
  for (const std::string& line : lines) fwrite(line.data(), 1, line.size(), file);
  fclose(file);
  return lines.size() / (MonotonicSeconds() - start);
}

double SuppressedDebugNs(Logger* log, bool through_main_log) {
  log->SetFileLogging(1);
  log->SetLevel(Logger::kLevelError);
  const double start = MonotonicSeconds();
  for (int n = 0; n < kSuppressedCalls; ++n) {
    if (through_main_log) {
      LogDebug(kFormat, n, "Boiler temperature", static_cast<unsigned>(n), n * 0.125, "OK");
    } else {
      log->LogDebug(kFormat, n, "Boiler temperature", static_cast<unsigned>(n), n * 0.125, "OK");
    }
  }
  return (MonotonicSeconds() - start) * 1e9 / kSuppressedCalls;
}

}  // namespace

int main(int argc, char** argv) {
  const int lines = argc > 1 ? atoi(argv[1]) : 200000;
  const std::string directory = MakeTempDirectory();
  if (lines <= 0 || directory.empty()) {
    fprintf(stderr, "usage: logger_bench [lines]; needs a writable $TMPDIR\n");
    return 1;
  }
  std::vector<std::string> formatted;
  const std::string timestamp = Timestamp();
  for (int n = 0; n < lines; ++n) formatted.push_back(FormattedLine(n, timestamp));

  std::vector<double> logger, format_and_write, plain;
  for (int run = 0; run < kRepetitions; ++run) {
    const std::string run_directory = directory + "/run" + std::to_string(run);
    mkdir(run_directory.c_str(), 0755);
    logger.push_back(LoggerLinesPerSecond(run_directory, lines));
    format_and_write.push_back(FormatAndWriteLinesPerSecond(directory + "/formatted.txt", lines));
    plain.push_back(PlainWriteLinesPerSecond(directory + "/plain.txt", formatted));
    RemoveTree(run_directory);
  }
  const double logger_rate = Median(logger);
  const double ceiling = Median(plain);
  printf("log lines at DEBUG, %d lines of %zu bytes, median of %d runs, in %s\n", lines,
         formatted[0].size(), kRepetitions, directory.c_str());
  printf("  Logger (open/append/close per line, 1 MiB rotation): %10.0f lines/s\n", logger_rate);
  printf("  format each line + fwrite to one open file:          %10.0f lines/s\n",
         Median(format_and_write));
  printf("  fwrite of the formatted lines to one open file:      %10.0f lines/s (ceiling)\n",
         ceiling);
  printf("  Logger / ceiling: %.3f\n", logger_rate / ceiling);

  Logger suppressed;
  suppressed.SetLogDirectory(directory.c_str());
  MainLog().SetLogDirectory(directory.c_str());
  printf("suppressed LogDebug at level 0, %d calls:\n", kSuppressedCalls);
  printf("  LogDebug (main log):   %6.2f ns/call\n", SuppressedDebugNs(&MainLog(), true));
  printf("  Logger::LogDebug:      %6.2f ns/call\n", SuppressedDebugNs(&suppressed, false));
  RemoveTree(directory);
  return 0;
}
