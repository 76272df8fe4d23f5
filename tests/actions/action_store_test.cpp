/*
 * Exercises the action store together with its numbered files, checking that memory and disk tell
 * the same story after each load, add, delete and clear. The fixture's helpers look at both sides:
 * Ids reads the store by position, IdInFile reads a file directly, and Arm and ArmedAt write and
 * read the run state, which exists only in memory. Tests that need a damaged or unusual set of
 * files write them first and then call LoadActions.
 */
#include "actions/action_store.h"

#include <unistd.h>

#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "actions/action_file.h"
#include "support/config_root.h"
#include "support/file_size_limit.h"

namespace {

Action MakeAction(int id, const char* name = "") {
  Action action;
  // Narrowed to 16 bits, so 40000 is stored as -25536.
  action.id = static_cast<int16_t>(id);
  snprintf(action.name, sizeof(action.name), "%s", name);
  action.enabled = 1;
  action.eventTrigger = kActionTimed;
  return action;
}

std::string FileName(int position) { return "action" + std::to_string(position) + "_info.txt"; }

class ActionStoreTest : public ConfigRootTest {
 protected:
  void AddActions(std::initializer_list<int> ids) {
    for (int id : ids) {
      const Action action = MakeAction(id);
      // A failed ASSERT leaves only this helper, not the test that called it.
      ASSERT_EQ(store_.AddAction(&action), kOk) << id;
    }
  }
  void WriteActionFile(int position, int id) {
    // Only the id is written; the other fields keep their defaults on loading.
    WriteCfg(FileName(position), "ID = " + std::to_string(id) + "\n");
  }
  std::vector<int> Ids() const {
    std::vector<int> ids;
    Action action;
    // The first position that is refused ends the list, so this relies on positions without gaps.
    for (int32_t p = 0; store_.GetActionAt(p, &action) == kOk; ++p) ids.push_back(action.id);
    return ids;
  }
  int IdInFile(int position) {
    Action action;
    // Goes to the file and not to store_, to show what a restart would find.
    EXPECT_EQ(LoadActionFile(position, &action), kOk) << position;
    return action.id;
  }
  // Gives the stored action a run state the way the actions task does.
  void Arm(int id, int64_t armed_at) {
    Action copy;
    ASSERT_EQ(store_.FindAction(id, &copy), kOk);
    copy.runState.lastArmingTime = armed_at;
    ASSERT_EQ(store_.UpdateActionRunState(&copy), kOk);
  }
  int64_t ArmedAt(int id) const {
    Action action;
    EXPECT_EQ(store_.FindAction(id, &action), kOk);
    return action.runState.lastArmingTime;
  }

  ActionStore store_;
};

// With files 0, 1 and 3, loading ends at the missing 2, and file 3 is removed although it is
// readable.
TEST_F(ActionStoreTest, LoadingStopsAtTheFirstGapAndRemovesTheFilesAfterIt) {
  WriteActionFile(0, 10);
  WriteActionFile(1, 11);
  WriteActionFile(3, 13);
  ASSERT_EQ(store_.LoadActions(), kOk);
  EXPECT_EQ(Ids(), (std::vector<int>{10, 11}));
  EXPECT_TRUE(LogHas("Action #1 loaded."));
  EXPECT_TRUE(LogHas("Action #2 not loaded."));
  EXPECT_FALSE(CfgExists(FileName(3)));

  // Action 12 takes position 2 and closes the gap. Had file 3 survived, the restarted store would
  // read on into it and count 4 actions.
  AddActions({12});
  ActionStore restarted;
  ASSERT_EQ(restarted.LoadActions(), kOk);
  EXPECT_EQ(restarted.ActionCount(), 3) << "file 3 never comes back";
}

TEST_F(ActionStoreTest, RunStateIsZeroAfterLoad) {
  AddActions({10});
  // Gives the run state a non-zero value first, so that the zero after the load proves a reset.
  Arm(10, 1700000000);
  ASSERT_EQ(store_.LoadActions(), kOk);
  Action action;
  ASSERT_EQ(store_.GetActionAt(0, &action), kOk);
  EXPECT_EQ(action.runState.detectionTime, 0);
  EXPECT_EQ(action.runState.lastArmingTime, 0);
  EXPECT_EQ(action.runState.runTimer.IsExpired(), 1);
}

// Ids 5, 5 and 7 lie in files 0 to 2. The second 5 is dropped, so 7 moves to position 1 and its
// content from file 2 to file 1.
TEST_F(ActionStoreTest, RepeatedIdAtLoadIsDroppedAndFilesAreRenumbered) {
  WriteActionFile(0, 5);
  WriteActionFile(1, 5);
  WriteActionFile(2, 7);
  ASSERT_EQ(store_.LoadActions(), kOk);
  EXPECT_EQ(Ids(), (std::vector<int>{5, 7}));
  EXPECT_EQ(IdInFile(1), 7);
  EXPECT_FALSE(CfgExists(FileName(2)));
  EXPECT_TRUE(LogHas("[WARNING] Action #1 has the id 5 of an earlier action and is dropped."));
}

TEST_F(ActionStoreTest, UnreadableFileEndsLoadingButRemovesNothing) {
  WriteActionFile(0, 1);
  // The link points to itself, so opening it fails with an error other than ENOENT. The file
  // counts as present but unreadable, not as a gap.
  ASSERT_EQ(symlink(FileName(1).c_str(), CfgPath(FileName(1)).c_str()), 0);  // a loop: ELOOP
  WriteActionFile(2, 3);
  ASSERT_EQ(store_.LoadActions(), kOk);
  EXPECT_EQ(store_.ActionCount(), 1);
  // Unlike after a gap, the later files stay, so their actions are not lost to a read error.
  EXPECT_TRUE(CfgExists(FileName(2)));
  EXPECT_TRUE(LogHas("[ERROR] Failed to open action information file ["));
}

TEST_F(ActionStoreTest, The501stActionIsRefusedAndWritesNothing) {
  // The bound is inclusive: one file more than the store can hold, with id position + 1 in each.
  for (int position = 0; position <= kActionCapacity; ++position) {
    WriteActionFile(position, position + 1);
  }
  ASSERT_EQ(store_.LoadActions(), kOk);
  ASSERT_EQ(store_.ActionCount(), kActionCapacity);
  EXPECT_EQ(CountOf(LogText(), "[WARNING] Action store is full"), 1);
  // Takes the surplus file away, so that the check after the refused add can only find a file
  // which that add wrote.
  ASSERT_EQ(remove(CfgPath(FileName(kActionCapacity)).c_str()), 0);

  const Action fresh = MakeAction(5000);
  EXPECT_EQ(store_.AddAction(&fresh), kErrActionsFull);
  EXPECT_FALSE(CfgExists(FileName(kActionCapacity)));
  EXPECT_EQ(store_.FindActionIndex(5000), -1);

  // Id kActionCapacity sits at position kActionCapacity - 1, the last one.
  const Action existing = MakeAction(kActionCapacity, "replaced");  // replacing still works
  EXPECT_EQ(store_.AddAction(&existing), kOk);
  Action stored;
  ASSERT_EQ(store_.GetActionAt(kActionCapacity - 1, &stored), kOk);
  EXPECT_STREQ(stored.name, "replaced");
}

TEST_F(ActionStoreTest, DeleteMovesTheLastActionWithItsRunStateIntoTheGap) {
  AddActions({1, 2, 3});
  Arm(3, 1700000300);
  ASSERT_EQ(store_.DeleteAction(1), kOk);
  // Action 3 fills position 0 and action 2 stays where it was, so a delete does not keep the
  // order.
  EXPECT_EQ(Ids(), (std::vector<int>{3, 2}));
  EXPECT_EQ(IdInFile(0), 3);
  EXPECT_EQ(IdInFile(1), 2);
  EXPECT_FALSE(CfgExists(FileName(2)));
  // The run state is not in the file, so it must have moved along in memory.
  EXPECT_EQ(ArmedAt(3), 1700000300);
  Arm(3, 1700000400);  // a write-back still finds the moved action
  EXPECT_EQ(ArmedAt(3), 1700000400);

  EXPECT_EQ(store_.DeleteAction(1), kErrItemNotFound);
  ASSERT_EQ(store_.DeleteAction(2), kOk);  // the last one: only its file goes
  EXPECT_EQ(Ids(), (std::vector<int>{3}));
  EXPECT_FALSE(CfgExists(FileName(1)));
}

TEST_F(ActionStoreTest, ReplacingAnActionRestartsItsRunStateAndRefusesOlderCopies) {
  AddActions({4});
  Arm(4, 1700000000);
  // Stands for the copy a task took before the configuration changed.
  Action stale;
  ASSERT_EQ(store_.FindAction(4, &stale), kOk);

  const Action replacement = MakeAction(4, "new");
  ASSERT_EQ(store_.AddAction(&replacement), kOk);
  EXPECT_EQ(ArmedAt(4), 0);
  stale.runState.lastArmingTime = 1700000999;
  // Both copies carry id 4, so a matching id alone must not let the older run state into the new
  // action.
  EXPECT_EQ(store_.UpdateActionRunState(&stale), kErrItemNotFound);
  EXPECT_EQ(ArmedAt(4), 0);
  EXPECT_EQ(store_.ActionCount(), 1);

  EXPECT_EQ(store_.UpdateActionRunState(nullptr), kErrMissingArgument);
  const Action unknown = MakeAction(99);
  EXPECT_EQ(store_.UpdateActionRunState(&unknown), kErrItemNotFound);
}

// -25536 and 40000 share the same 16 bits, so either finds the action, and adding 40000 replaces
// it instead of appending a second one.
TEST_F(ActionStoreTest, IdsCompareAsUnsigned16Bit) {
  AddActions({-25536});
  EXPECT_EQ(store_.FindActionIndex(40000), 0);
  EXPECT_EQ(store_.FindActionIndex(-25536), 0);
  const Action same = MakeAction(40000, "same id");
  ASSERT_EQ(store_.AddAction(&same), kOk);
  EXPECT_EQ(store_.ActionCount(), 1);
}

TEST_F(ActionStoreTest, LookupsCopyOrRefuse) {
  AddActions({8});
  // Starts with other contents to show that a failed find overwrites them.
  Action action = MakeAction(77, "left over");
  EXPECT_EQ(store_.FindAction(9, &action), kErrItemNotFound);
  EXPECT_EQ(action.id, 0) << "a failed find leaves a new action";
  EXPECT_STREQ(action.name, "");
  EXPECT_EQ(store_.GetActionAt(1, &action), kErrItemNotFound);
  EXPECT_EQ(store_.GetActionAt(-1, &action), kErrItemNotFound);
  EXPECT_EQ(store_.FindAction(8, nullptr), kErrMissingArgument);
  EXPECT_EQ(store_.AddAction(nullptr), kErrMissingArgument);
  EXPECT_EQ(store_.FindActionIndex(9), -1);
}

TEST_F(ActionStoreTest, NameCannotInjectAKey) {
  // Only the line break and the carriage return vanish; the rest joins up to "ValveEnabled = 0"
  // and stays on the Name line of the file.
  const Action action = MakeAction(6, "Valve\nEnabled = 0\r");
  ASSERT_EQ(store_.AddAction(&action), kOk);
  Action loaded;
  ASSERT_EQ(LoadActionFile(0, &loaded), kOk);
  EXPECT_STREQ(loaded.name, "ValveEnabled = 0");
  EXPECT_EQ(loaded.enabled, 1);
}

TEST_F(ActionStoreTest, ClearRemovesEveryFile) {
  AddActions({1, 2, 3});
  ASSERT_EQ(store_.ClearActions(), kOk);
  EXPECT_EQ(store_.ActionCount(), 0);
  for (int position = 0; position < 3; ++position) EXPECT_FALSE(CfgExists(FileName(position)));
}

TEST_F(ActionStoreTest, FailedSavesChangeNothing) {
  AddActions({1, 2});
  const std::string first_file = ReadCfg(FileName(0));
  {
    // The lines "VERSION = 3" and "ID = 3" alone take 19 bytes with their line ends, so no action
    // file fits. The block confines the limit to the three changes.
    FileSizeLimit full_disk(16);
    const Action fresh = MakeAction(3);
    EXPECT_EQ(store_.AddAction(&fresh), kErrCannotOpen);
    const Action renamed = MakeAction(1, "Renamed");
    EXPECT_EQ(store_.AddAction(&renamed), kErrCannotOpen);
    EXPECT_EQ(store_.DeleteAction(1), kErrCannotOpen) << "moving action 2 into file 0 fails";
  }
  // Append, replace and delete each failed in the save, so ids, files and the old empty name must
  // all be as before.
  EXPECT_EQ(Ids(), (std::vector<int>{1, 2}));
  EXPECT_EQ(ReadCfg(FileName(0)), first_file);
  EXPECT_FALSE(CfgExists(FileName(2)));
  Action stored;
  ASSERT_EQ(store_.FindAction(1, &stored), kOk);
  EXPECT_STREQ(stored.name, "");
}

}  // namespace
