/*
 * Checks loading, conversion and saving of the data push settings in push_data_info.txt. Defaults
 * are set first, the file is laid over them, and limits are applied to what was loaded. A file
 * without a VERSION line is treated as version 1: its period is in minutes, and its separate
 * server, port and protocol keys are merged into one URL. Finding those server keys also makes the
 * load write the file back as version 2.
 */
#include "push/push_settings.h"

#include <gtest/gtest.h>

#include <climits>
#include <string>

#include "support/config_root.h"

namespace {

class PushSettingsTest : public ConfigRootTest {
 protected:
  // Writes the contents, then runs the required sequence of defaults and load. It uses EXPECT
  // because ASSERT cannot be used in a function that returns a value, so a failed load still
  // returns the settings.
  PushSettings Loaded(const std::string& contents) {
    WriteCfg("push_data_info.txt", contents);
    PushSettings settings;
    SetPushSettingsDefaults(&settings);
    EXPECT_EQ(LoadPushSettings(&settings), kOk);
    return settings;
  }
};

TEST_F(PushSettingsTest, MissingFileLeavesDefaults) {
  PushSettings settings;
  SetPushSettingsDefaults(&settings);
  EXPECT_EQ(LoadPushSettings(&settings), kErrCannotOpen);
  EXPECT_EQ(settings.enabled, 0);
  EXPECT_EQ(settings.period_s, 60);
  EXPECT_EQ(settings.offset_s, 0);
  // Once a file is loaded, a missing MQTT_KEEP_ALIVE gives 60 instead, as the cases in
  // LimitsApplyAtLoad show.
  EXPECT_EQ(settings.keep_alive_s, 0) << "no limit applies without a file";
  EXPECT_EQ(std::string(settings.url1).substr(0, 8), "https://");
  EXPECT_EQ(std::string(settings.url1).substr(strlen(settings.url1) - 9), "/pushdata");
  // Errno 2 is ENOENT, and the logged path is the mapped one below the test root.
  EXPECT_TRUE(LogHas("Failed to open data push information file [" +
                     CfgPath("push_data_info.txt") + "]. errno = 2"));
  EXPECT_FALSE(CfgExists("push_data_info.txt"));
}

TEST_F(PushSettingsTest, Version1IsConvertedAndRewrittenAsVersion2) {
  // PERIOD=5 means five minutes and becomes 300 seconds. Port 80 is the default for http, so it
  // does not appear in the URL.
  const PushSettings settings =
      Loaded("SRV_ADDR=h/p\nPORT=80\nPROTOCOL=1\nPERIOD=5\nENABLED=1\nPASSWORD=pw-Secret\n");
  EXPECT_STREQ(settings.url1, "http://h/p");
  EXPECT_EQ(settings.period_s, 300);
  EXPECT_EQ(settings.enabled, 1);
  EXPECT_TRUE(LogHas("CFG: Update to new DATA PUSH config"));
  EXPECT_TRUE(LogHas("CFG: Save updated Data Push Config."));
  EXPECT_EQ(ReadCfg("push_data_info.txt"),
            "VERSION = 2\nENABLED = 1\nSRV_URL1 = http://h/p\nSRV_URL2 = \nFORMAT = 1\n"
            "PERIOD = 300\nOFFSET = 0\nMQTT_KEEP_ALIVE = 0\nLOGIN = \nPASSWORD = pw-Secret\n");
  EXPECT_EQ(CfgMode("push_data_info.txt"), 0600u);
  EXPECT_FALSE(LogHas("pw-Secret"));
  EXPECT_TRUE(LogHas("CFG: Password : ********"));
}

// A port that is the default for the scheme is left out and the address keeps its case. Any other
// port is inserted, replacing one already in the address (81 becomes 8080); in the 8443 case the
// whole URL also turns lower case. A bare host then gains a "/" path, and a missing PROTOCOL gives
// http.
TEST_F(PushSettingsTest, Version1ServerBecomesUrl1) {
  const struct {
    const char* lines;
    const char* url;
  } cases[] = {
      {"SRV_ADDR = Portal.Example/Push\nPORT = 443\nPROTOCOL = 2\n", "https://Portal.Example/Push"},
      {"SRV_ADDR = Portal.Example/Push\nPORT = 8443\nPROTOCOL = 2\n",
       "https://portal.example:8443/push"},
      {"SRV_ADDR = http://h:81/a/b\nPORT = 8080\nPROTOCOL = 0\n", "http://h:8080/a/b"},
      {"SRV_ADDR = host\nPORT = 8080\n", "http://host:8080/"},
      {"SRV_ADDR = host\nPORT = 80\nPROTOCOL = 2\n", "https://host:80/"},
  };
  for (const auto& c : cases) {
    EXPECT_STREQ(Loaded(c.lines).url1, c.url) << c.lines;
  }
}

// A period below 60 is raised to 60, but an offset outside 0 to 3600 falls back to 0 instead of
// the nearest bound. In version 1 the period is multiplied by 60, so 99999999 would give
// 5999999940 and is held at INT_MAX.
TEST_F(PushSettingsTest, LimitsApplyAtLoad) {
  const struct {
    const char* lines;
    int32_t period;
    int32_t offset;
    int32_t keep_alive;
  } cases[] = {
      {"VERSION = 2\nPERIOD = 10\nOFFSET = 4000\n", 60, 0, 60},
      {"VERSION = 2\nPERIOD = 600\nOFFSET = 3600\nMQTT_KEEP_ALIVE = 90\n", 600, 3600, 90},
      {"VERSION = 2\nOFFSET = -1\n", 60, 0, 60},
      {"PERIOD = 2\n", 120, 0, 60},  // version 1 without server keys: minutes
      {"PERIOD = 99999999\n", INT_MAX, 0, 60},
  };
  for (const auto& c : cases) {
    const PushSettings settings = Loaded(c.lines);
    EXPECT_EQ(settings.period_s, c.period) << c.lines;
    EXPECT_EQ(settings.offset_s, c.offset) << c.lines;
    EXPECT_EQ(settings.keep_alive_s, c.keep_alive) << c.lines;
    EXPECT_EQ(ReadCfg("push_data_info.txt"), c.lines) << "only server keys cause a rewrite";
  }
}

// Key names inside a URL must not be taken for keys. The second URL is 319 characters long and is
// cut to 255, and its tail, which ends in PERIOD=5, must not be read as a line of its own.
TEST_F(PushSettingsTest, UrlTextNeverSetsOtherSettings) {
  const std::string long_tail(300, 'x');
  const PushSettings settings = Loaded(
      "VERSION = 2\n"
      "SRV_URL1 = https://h/REPORT?PERIOD=5&PORT=1\n"
      "SRV_URL2 = https://h/" + long_tail + "/PERIOD=5\n"
      "PERIOD = 900\n");
  EXPECT_STREQ(settings.url1, "https://h/REPORT?PERIOD=5&PORT=1");
  EXPECT_EQ(strlen(settings.url2), 255u);
  EXPECT_EQ(settings.period_s, 900);
  EXPECT_EQ(ReadCfg("push_data_info.txt").substr(0, 12), "VERSION = 2\n") << "not rewritten";
}

TEST_F(PushSettingsTest, SaveRoundTripsLongUrls) {
  PushSettings settings;
  SetPushSettingsDefaults(&settings);
  // 23 + 230 = 253 characters, just under the 255 that a URL field holds.
  const std::string url = "https://portal.example/" + std::string(230, 'u');
  snprintf(settings.url1, sizeof(settings.url1), "%s", url.c_str());
  settings.period_s = 120;
  settings.keep_alive_s = 70;
  ASSERT_EQ(SavePushSettings(settings), kOk);
  const PushSettings loaded = Loaded(ReadCfg("push_data_info.txt"));
  EXPECT_EQ(std::string(loaded.url1), url);
  EXPECT_EQ(loaded.period_s, 120);
  EXPECT_EQ(loaded.keep_alive_s, 70);
}

}  // namespace
