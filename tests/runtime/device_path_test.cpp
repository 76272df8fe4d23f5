/*
 * Checks how MapDevicePath places absolute paths below a configurable device root. The root is
 * process-wide state, so the fixture saves it before each test and restores it afterwards.
 */
#include "runtime/device_path.h"

#include <gtest/gtest.h>

namespace {

class DevicePathTest : public ::testing::Test {
 protected:
  void SetUp() override { saved_ = DeviceRoot(); }
  void TearDown() override { SetDeviceRoot(saved_); }
  std::string saved_;
};

TEST_F(DevicePathTest, MapsAbsolutePathsBelowTheRoot) {
  SetDeviceRoot("/tmp/root/");
  EXPECT_EQ(MapDevicePath("/dev/ttyHS0"), "/tmp/root/dev/ttyHS0");
  EXPECT_EQ(MapDevicePath("/home/root/ravix/logs"), "/tmp/root/home/root/ravix/logs");
  EXPECT_EQ(MapDevicePath("/proc/1/stat"), "/proc/1/stat");
  EXPECT_EQ(MapDevicePath("/proc"), "/proc");
  // Only whole path components match: /proc is exempt from mapping, but a name that merely begins
  // with it is not.
  EXPECT_EQ(MapDevicePath("/processes"), "/tmp/root/processes");
  EXPECT_EQ(MapDevicePath("curl"), "curl");
}

TEST_F(DevicePathTest, NoRootLeavesPathsAlone) {
  SetDeviceRoot("");
  EXPECT_EQ(MapDevicePath("/dev/ttyHS0"), "/dev/ttyHS0");
  // A root of "/" must act like no root and not yield a doubled slash.
  SetDeviceRoot("/");
  EXPECT_EQ(MapDevicePath("/etc/TZ"), "/etc/TZ");
}

}  // namespace
