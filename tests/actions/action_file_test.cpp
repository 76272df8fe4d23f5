/*
 * Checks the text form of one action and its way to disk and back. SampleAction supplies a filled
 * record for the format and round-trip tests, while the reading tests write raw lines through
 * WriteCfg and look at the fields that LoadActionFile produces. The last tests cover a missing
 * file and a failing save.
 */
#include "actions/action_file.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>

#include "support/config_root.h"

namespace {

Action SampleAction() {
  Action action;
  // The field is a signed 16-bit number: 40000 - 65536 = -25536.
  action.id = -25536;  // id 40000 as the protocol carries it
  snprintf(action.name, sizeof(action.name), "Pump on at high level");
  action.enabled = 1;
  action.eventTrigger = kActionOnAlarm;
  action.repeatInterval = 30;
  action.tagId = 12;
  action.actionAlarm = 6;
  action.actionDelay = 5;
  action.targetRtu = 3;
  action.targetAddress = 40002;
  action.targetValue = -7;
  action.useTagValue = 1;
  action.tagValue = 100000;
  action.actionTime.tm_hour = 8;
  action.actionTime.tm_min = 15;
  action.actionTime.tm_sec = 30;
  // Minutes and seconds of the start are left unset; the expected text shows them as 0.
  action.workHoursStart.tm_hour = 6;
  action.workHoursEnd.tm_hour = 23;
  action.workHoursEnd.tm_min = 59;
  action.workHoursEnd.tm_sec = 59;
  return action;
}

class ActionFileTest : public ConfigRootTest {};

TEST_F(ActionFileTest, WritesEveryKeyInOrder) {
  EXPECT_EQ(FormatActionFile(SampleAction()),
            "VERSION = 3\n"
            "ID = -25536\n"
            "Name = Pump on at high level\n"
            "Enabled = 1\n"
            "EventTrigger = 1\n"
            "RepeatInterval = 30\n"
            "TagId = 12\n"
            "ActionAlarm = 6\n"
            "ActionDelay = 5\n"
            "TargetRtu = 3\n"
            "TargetAddress = 40002\n"
            "TargetValue = -7\n"
            "UseTagValue = 1\n"
            "TagValue = 100000\n"
            "ActionTime.Hour = 8\n"
            "ActionTime.Min = 15\n"
            "ActionTime.Sec = 30\n"
            "WorkHoursStart.Hour = 6\n"
            "WorkHoursStart.Min = 0\n"
            "WorkHoursStart.Sec = 0\n"
            "WorkHoursEnd.Hour = 23\n"
            "WorkHoursEnd.Min = 59\n"
            "WorkHoursEnd.Sec = 59\n");
}

TEST_F(ActionFileTest, LoadGivesBackWhatWasSavedWithTheRunStateAtZero) {
  ASSERT_EQ(SaveActionFile(4, SampleAction()), kOk);
  Action loaded;
  // Filled with non-zero values first, so the zeros expected below must come from the load and not
  // from a new Action.
  loaded.runState.detectionTime = 99;
  loaded.runState.lastArmingTime = 99;
  loaded.runState.runTimer.SetPeriod(600);
  ASSERT_EQ(LoadActionFile(4, &loaded), kOk);
  // Comparing the formatted texts covers every saved key at once. The run state is not part of
  // that text and needs the checks that follow.
  EXPECT_EQ(FormatActionFile(loaded), FormatActionFile(SampleAction()));
  EXPECT_EQ(loaded.runState.detectionTime, 0);
  EXPECT_EQ(loaded.runState.lastArmingTime, 0);
  EXPECT_EQ(loaded.runState.runTimer.Period(), 0);
  // A timer with period 0 counts as expired.
  EXPECT_EQ(loaded.runState.runTimer.IsExpired(), 1);
}

// An expected 0 means that the line was not taken as the Enabled key and the field kept its
// default. A longer key, a suffix after a dot and a comment sign each prevent the match; case and
// surrounding spaces do not.
TEST_F(ActionFileTest, KeysMatchAsWholeKeysIgnoringCase) {
  const struct {
    const char* line;
    int enabled;
  } cases[] = {
      {"enabled = 1", 1},
      {"ENABLED=1", 1},
      {"  Enabled = 1  ", 1},
      {"MyEnabled = 1", 0},
      {"Enabled2 = 1", 0},
      {"Enabled.Hour = 1", 0},
      {"# Enabled = 1", 0},
  };
  for (const auto& c : cases) {
    WriteCfg("action0_info.txt", std::string(c.line) + "\n");
    Action action;
    ASSERT_EQ(LoadActionFile(0, &action), kOk) << c.line;
    EXPECT_EQ(action.enabled, c.enabled) << c.line;
  }
}

// Shows that an unfamiliar VERSION does not stop the load, that text without a number reads as 0,
// and that a name of 40 characters is cut to kActionNameCapacity - 1.
TEST_F(ActionFileTest, ReadingRules) {
  WriteCfg("action0_info.txt",
           "VERSION = 9\n"
           "actiontime.hour = 7\n"
           "TagId = 5 tags\n"
           "TagId = 6\n"  // a later line wins
           "TargetAddress = x\n"
           "Name = " + std::string(40, 'n') + "\n");
  Action action;
  // Preset to 1 so that the 0 expected later cannot be a value left from before the load.
  action.targetAddress = 1;
  ASSERT_EQ(LoadActionFile(0, &action), kOk);
  EXPECT_EQ(action.actionTime.tm_hour, 7);
  EXPECT_EQ(action.tagId, 6);
  EXPECT_EQ(action.targetAddress, 0);
  EXPECT_EQ(std::string(action.name), std::string(kActionNameCapacity - 1, 'n'));
  EXPECT_TRUE(LogHas("Loading ["));
}

TEST_F(ActionFileTest, MissingFileIs924WithoutALogLine) {
  Action action;
  EXPECT_EQ(LoadActionFile(3, &action), kErrFileMissing);
  // The file name must not appear in the log at all, not even in a debug line.
  EXPECT_FALSE(LogHas("action3_info.txt"));
}

TEST_F(ActionFileTest, FailedSaveLeavesThePreviousFileIntact) {
  ASSERT_EQ(SaveActionFile(0, SampleAction()), kOk);
  const std::string before = ReadCfg("action0_info.txt");
  // With a regular file where the cfg directory should be, no file can be created below it, so the
  // save has to fail.
  SetDeviceRoot(root_.path() + "/blocked");  // its cfg "directory" is a regular file
  root_.WriteFile("blocked/home/root/ravix/cfg", "not a directory");
  EXPECT_EQ(SaveActionFile(0, Action{}), kErrCannotOpen);
  EXPECT_TRUE(LogHas("[ERROR] Failed to open ACTION information file ["));
  EXPECT_EQ(ReadCfg("action0_info.txt"), before);
}

}  // namespace
