/*
 * Reads the log level from a key-value file into one process-wide object.
 */
#include "app/app_config.h"

#include <string>
#include <vector>

#include "app/key_value_file.h"
#include "runtime/logger.h"

AppConfig& GetAppConfig() {
  static AppConfig config;
  return config;
}

ErrorCode LoadAppConfig() {
  LogDebug("CFG APP: Load Config...");
  std::vector<KeyValueLine> lines;
  const ErrorCode result =
      ReadStoreFile(ConfigFilePath("app_cfg.txt"), "application configuration", &lines);
  if (result != kOk) return result;
  int32_t level = 0;
  for (const KeyValueLine& line : lines) {
    // The last matching line wins; the level is published once after the loop, so readers see no
    // intermediate value.
    if (KeyContains(line.key, "LOG_LEVEL")) level = ValueAsInt(line.value);
  }
  GetAppConfig().SetLogLevel(level);
  return kOk;
}
