#include "runtime/time_zone.h"

#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <string>

#include <gtest/gtest.h>

#include "runtime/device_path.h"
#include "support/temp_dir.h"

namespace {

// Runs with its own device root and the given TZ setting of the C library.
class TimeZoneTest : public ::testing::Test {
 protected:
  void SetUp() override {
    saved_root_ = DeviceRoot();
    const char* tz = getenv("TZ");
    had_tz_ = tz != nullptr;
    if (had_tz_) saved_tz_ = tz;
    SetDeviceRoot(root_.path());
  }
  void TearDown() override {
    if (had_tz_) {
      setenv("TZ", saved_tz_.c_str(), 1);
    } else {
      unsetenv("TZ");
    }
    tzset();
    SetDeviceRoot(saved_root_);
  }
  void UseLibraryZone(const char* tz) {
    setenv("TZ", tz, 1);
    tzset();
  }
  void WriteZoneFile(const char* contents) { root_.WriteFile("etc/TZ", contents); }

  TempDir root_;
  std::string saved_root_;
  std::string saved_tz_;
  bool had_tz_ = false;
};

TEST_F(TimeZoneTest, LibraryZoneDecidesWithoutAFile) {
  struct Case {
    const char* tz;
    int32_t expected;
  } cases[] = {{"UTC0", 0}, {"PPP-3", 3}, {"MMM5", -5}, {"MMM11", -11}, {"PPP-12", 12}};
  for (const Case& c : cases) {
    UseLibraryZone(c.tz);
    EXPECT_EQ(GetUtcOffsetHours(), c.expected) << c.tz;
  }
}

TEST_F(TimeZoneTest, ZoneFileNamesTheOffset) {
  UseLibraryZone("PPP-3");  // what the library would say
  struct Case {
    const char* contents;
    int32_t expected;
  } cases[] = {
      {"UTC\n", 0},
      {"  utc \r\n", 0},
      {"<UTC+05>-5\n", 5},
      {"<UTC-03>3", -3},
      {"<UTC+10>-10", 10},
      {"", 3},              // empty: the library decides
      {" \n", 3},
      {"EST5EDT", 3},       // not a named offset
      {"<UTC+0", 3},        // cut short
      {"<UTC+5>-5", 3},     // one digit is not the form
      {"<UTCx05>", 3},
  };
  for (const Case& c : cases) {
    WriteZoneFile(c.contents);
    EXPECT_EQ(GetUtcOffsetHours(), c.expected) << "[" << c.contents << "]";
  }
}

}  // namespace
