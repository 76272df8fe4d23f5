/*
 * Checks that an uploaded executable takes the place of the installed one, and that the old one
 * stays intact when there is no upload or it cannot be read. The tests compare contents,
 * permission bits and leftover files below a device root.
 */
#include "app/software_upgrade.h"

#include <sys/stat.h>

#include <gtest/gtest.h>

#include "support/test_device_root.h"

namespace {

class SoftwareUpgradeTest : public ::testing::Test {
 protected:
  void SetUp() override { root_.Activate(); }
  mode_t ModeOf(const char* board_path) {
    // A missing file gives 0, which no expected mode equals. The mask drops the file type and
    // keeps the permission bits.
    struct stat info;
    return stat(root_.PathOf(board_path).c_str(), &info) == 0 ? info.st_mode & 0777 : 0;
  }
  TestDeviceRoot root_;
};

TEST_F(SoftwareUpgradeTest, InstallsTheUploadInPlaceOfTheOldExecutable) {
  root_.WriteExecutable(kInstalledExecutablePath, "old");
  root_.WriteFile(kUploadedExecutablePath, "new build");
  ASSERT_TRUE(UploadedExecutableExists());
  EXPECT_TRUE(InstallUploadedExecutable());
  EXPECT_EQ(root_.ReadFile(kInstalledExecutablePath), "new build");
  // WriteFile created the upload as plain data, so the installed file must be given its execute
  // permission.
  EXPECT_EQ(ModeOf(kInstalledExecutablePath), 0755u);
  EXPECT_FALSE(root_.Exists(kUploadedExecutablePath));
  EXPECT_FALSE(root_.Exists(std::string(kInstalledExecutablePath) + ".new"));
}

TEST_F(SoftwareUpgradeTest, NothingUploadedChangesNothing) {
  root_.WriteExecutable(kInstalledExecutablePath, "old");
  EXPECT_FALSE(UploadedExecutableExists());
  EXPECT_FALSE(InstallUploadedExecutable());
  EXPECT_EQ(root_.ReadFile(kInstalledExecutablePath), "old");
}

TEST_F(SoftwareUpgradeTest, FailedInstallKeepsTheOldExecutable) {
  root_.WriteExecutable(kInstalledExecutablePath, "old");
  // The upload cannot be read: nothing may be half-installed.
  root_.WriteFile(std::string(kUploadedExecutablePath) + "/inside", "x");
  // The upload path is now a directory with a file in it: it exists, but it has no contents to
  // copy.
  EXPECT_FALSE(InstallUploadedExecutable());
  EXPECT_EQ(root_.ReadFile(kInstalledExecutablePath), "old");
  EXPECT_EQ(ModeOf(kInstalledExecutablePath), 0755u);
  EXPECT_FALSE(root_.Exists(std::string(kInstalledExecutablePath) + ".new"));
}

}  // namespace
