/*
 * Checks the LoRa state object and the AirVibe downlink writer through the files they leave below
 * the device root of the fixture. The tests cover the name and exact text of a downlink, the error
 * when its directory is missing, the trimming of the data directory on construction, and look-ups
 * in tables without sensors. NamesIn turns a directory into a sorted list, so a test can compare
 * names whatever order readdir returns them in.
 */
#include "app/lora_state.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "app/airvibe_downlink.h"
#include "support/active_root_test.h"

namespace {

constexpr char kLoRaDataDirectory[] = "/home/root/ravix/lora.data";

std::vector<std::string> NamesIn(const std::string& directory) {
  std::vector<std::string> names;
  DIR* listing = opendir(directory.c_str());
  // A directory that cannot be opened looks like an empty one, so callers have to check the count
  // they expect.
  if (listing == nullptr) return names;
  while (const struct dirent* entry = readdir(listing)) {
    const std::string name = entry->d_name;
    if (name != "." && name != "..") names.push_back(name);
  }
  closedir(listing);
  std::sort(names.begin(), names.end());
  return names;
}

using LoRaStateTest = ActiveRootTest;

TEST_F(LoRaStateTest, DownlinkForZeroWordsIsFiveLinesNamedByEpochMilliseconds) {
  std::unique_ptr<LoRaState> state(new LoRaState());
  // The two clock readings bracket the write, so the stamp in the name can be checked without a
  // fake clock.
  const int64_t before_ms = EpochMilliseconds();
  ASSERT_EQ(state->WriteAirVibeConfigDownlink(), 0);
  const int64_t after_ms = EpochMilliseconds();

  const std::vector<std::string> names = NamesIn(root_.PathOf(kLoRaDownlinkBoardDirectory));
  ASSERT_EQ(names.size(), 1u) << "no temporary file is left behind";
  const std::string& name = names[0];
  ASSERT_EQ(name.compare(0, 9, "downlink."), 0) << name;
  // "downlink." has 9 characters and ".json" has 5, so only a name longer than 14 has a stamp
  // between them. The check also keeps the subtractions below from wrapping around.
  ASSERT_GT(name.size(), 14u);
  ASSERT_EQ(name.compare(name.size() - 5, 5, ".json"), 0) << name;
  // A name of 27 characters, for example, leaves 27 - 14 = 13 digits starting at index 9.
  const int64_t stamp_ms = strtoll(name.substr(9, name.size() - 14).c_str(), nullptr, 10);
  EXPECT_GE(stamp_ms, before_ms);
  EXPECT_LE(stamp_ms, after_ms);

  EXPECT_EQ(root_.ReadFile(std::string(kLoRaDownlinkBoardDirectory) + "/" + name),
            "{\n"
            "  \"deui\":\"0000000000000000\",\n"
            "  \"fport\":1,\n"
            "  \"payload\":\"00\"\n"
            "}\n");
}

TEST(AirVibeDownlinkTest, EuiIsUpperCaseAndPayloadLowerCaseHex) {
  // The words are padded to four digits: 0x00ef must give 00EF, not EF.
  const uint16_t eui[4] = {0x0123, 0xABCD, 0x00ef, 0xFFFF};
  EXPECT_EQ(AirVibeDownlinkText(eui, 0x0a),
            "{\n"
            "  \"deui\":\"0123ABCD00EFFFFF\",\n"
            "  \"fport\":1,\n"
            "  \"payload\":\"0a\"\n"
            "}\n");
}

TEST_F(LoRaStateTest, MissingDownlinkDirectoryIsReportedAndNothingIsWritten) {
  const std::string directory = root_.PathOf(kLoRaDownlinkBoardDirectory);
  // rmdir succeeds only on an empty directory, so this also proves that no downlink was there
  // before.
  ASSERT_EQ(rmdir(directory.c_str()), 0);
  const uint16_t eui[4] = {};
  EXPECT_EQ(WriteAirVibeDownlinkFile(eui, 0), 1);
  EXPECT_TRUE(LogHas("Failed to create downlink file [" + directory + "/downlink."));
  EXPECT_FALSE(root_.Exists(kLoRaDownlinkBoardDirectory));
}

TEST_F(LoRaStateTest, CreationKeepsTheFiftyNewestDataFiles) {
  for (int i = 0; i < 60; ++i) {
    const std::string board_path = std::string(kLoRaDataDirectory) + "/set" + std::to_string(i);
    root_.WriteFile(board_path, "x");
    // File i gets the modification time 1000000 + i. Files written this quickly could otherwise
    // share a time, and which ones count as oldest would be left open. With 60 files and 50 kept,
    // set0 to set9 must go.
    const struct timespec times[2] = {{1000000 + i, 0}, {1000000 + i, 0}};
    ASSERT_EQ(utimensat(AT_FDCWD, root_.PathOf(board_path).c_str(), times, 0), 0);
  }
  std::unique_ptr<LoRaState> state(new LoRaState());
  const std::vector<std::string> names = NamesIn(root_.PathOf(kLoRaDataDirectory));
  EXPECT_EQ(names.size(), 50u);
  for (int i = 0; i < 10; ++i) {
    EXPECT_EQ(std::count(names.begin(), names.end(), "set" + std::to_string(i)), 0) << i;
  }
}

TEST_F(LoRaStateTest, EmptyTablesHoldNoSensor) {
  std::unique_ptr<LoRaState> state(new LoRaState());
  EXPECT_EQ(state->HasSensorOveralls(), 0);
  EXPECT_EQ(state->FindSensorOveralls("0000000000000000"), nullptr);
  EXPECT_EQ(state->FindSensorOveralls(""), nullptr) << "an unused entry is no sensor";
}

}  // namespace
