// The application configuration: the log level read from "app_cfg.txt".
//
// One process-wide AppConfig, reached through GetAppConfig() and constructed
// on first use. Its one field is an atomic, so any thread may read it while
// the start-up loads it. The service only reads "app_cfg.txt"; it never
// writes it. LoadAppConfig does not touch the log: the start-up applies the
// level it finds.
#pragma once

#include <atomic>
#include <cstdint>

#include "runtime/error_codes.h"

class AppConfig {
 public:
  AppConfig() = default;
  AppConfig(const AppConfig&) = delete;
  AppConfig& operator=(const AppConfig&) = delete;

  // 0 ERROR, 1 WARNING, 2 DEBUG; 0 until a file sets it.
  int32_t LogLevel() const { return log_level_.load(std::memory_order_relaxed); }
  void SetLogLevel(int32_t level) { log_level_.store(level, std::memory_order_relaxed); }

 private:
  std::atomic<int32_t> log_level_{0};
};

AppConfig& GetAppConfig();

// Reads "app_cfg.txt" into GetAppConfig(): the level is 0 unless the file's
// LOG_LEVEL sets it. 916 (logged) when the file cannot be opened; the level
// is then left as it was.
ErrorCode LoadAppConfig();
