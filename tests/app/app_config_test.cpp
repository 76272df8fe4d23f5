/*
 * Loads the application settings twice from a scratch configuration directory and reads the result
 * through the global settings object. The missing-file case checks the returned error and the
 * errno in the log.
 */
#include "app/app_config.h"

#include <gtest/gtest.h>

#include "support/config_root.h"

namespace {

class AppConfigTest : public ConfigRootTest {};

TEST_F(AppConfigTest, ReadsLogLevelAndIsZeroWhenTheFileDoesNotSetIt) {
  WriteCfg("app_cfg.txt", "# level\nLOG_LEVEL = 2\n");
  ASSERT_EQ(LoadAppConfig(), kOk);
  EXPECT_EQ(GetAppConfig().LogLevel(), 2);
  // This file has no LOG_LEVEL, so the 2 from the first load must fall back to 0 instead of
  // lingering.
  WriteCfg("app_cfg.txt", "OTHER = 1\n");
  ASSERT_EQ(LoadAppConfig(), kOk);
  EXPECT_EQ(GetAppConfig().LogLevel(), 0);
  EXPECT_TRUE(LogHas("CFG APP: Load Config..."));
}

TEST_F(AppConfigTest, MissingFileLogsItsOpenFailure) {
  GetAppConfig().SetLogLevel(0);
  EXPECT_EQ(LoadAppConfig(), kErrCannotOpen);
  EXPECT_EQ(GetAppConfig().LogLevel(), 0);
  EXPECT_TRUE(LogHas("Failed to open application configuration file [" + CfgPath("app_cfg.txt") +
                     "]. errno = 2"));
}

}  // namespace
