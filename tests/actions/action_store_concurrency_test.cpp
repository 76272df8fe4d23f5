// Configuration changes racing with the actions task's copies and run-state
// write-backs. Built with -DRAVIX_TSAN=ON this also checks the locking.
#include <gtest/gtest.h>

#include <atomic>
#include <cstdio>
#include <random>
#include <thread>
#include <vector>

#include "actions/action_store.h"
#include "runtime/logger.h"
#include "support/config_root.h"

namespace {

constexpr int kIdRange = 30;

Action ActionForId(int id, int revision) {
  Action action;
  action.id = static_cast<int16_t>(id);
  action.targetAddress = 40000 + id;
  snprintf(action.name, sizeof(action.name), "action-%d-rev-%d", id, revision);
  return action;
}

// The run state a task derives from its copy: it names the action and the
// revision the copy was taken from.
int64_t RunStateMark(const Action& copy) {
  int id = -1;
  int revision = -1;
  sscanf(copy.name, "action-%d-rev-%d", &id, &revision);
  return static_cast<int64_t>(id) * 100000 + revision;
}

// The record is whole, and its run state is zero or was derived from this
// very revision of this action.
bool IsConsistent(const Action& action) {
  int id = -1;
  int revision = -1;
  if (sscanf(action.name, "action-%d-rev-%d", &id, &revision) != 2) return false;
  const int64_t armed = action.runState.lastArmingTime;
  return id == action.id && action.targetAddress == 40000 + id &&
         (armed == 0 || armed == RunStateMark(action));
}

class ActionStoreConcurrencyTest : public ConfigRootTest {
 protected:
  void SetUp() override {
    ConfigRootTest::SetUp();
    MainLog().SetFileLogging(0);  // keep the run short; the log has its own tests
  }
};

TEST_F(ActionStoreConcurrencyTest, RunStatesNeverLandInAnotherOrANewerAction) {
  ActionStore store;
  std::atomic<bool> done{false};
  std::atomic<int> inconsistent{0};
  std::atomic<int> write_backs{0};

  // What the actions task does: copy by position, work, write the run state back.
  auto task = [&](unsigned seed) {
    std::mt19937 random(seed);
    while (!done.load()) {
      Action copy;
      if (store.GetActionAt(static_cast<int32_t>(random() % kIdRange), &copy) != kOk) continue;
      if (!IsConsistent(copy)) ++inconsistent;
      copy.runState.lastArmingTime = RunStateMark(copy);
      if (store.UpdateActionRunState(&copy) == kOk) ++write_backs;
    }
  };
  std::vector<std::thread> tasks;
  for (unsigned seed = 1; seed <= 2; ++seed) tasks.emplace_back(task, seed);

  std::mt19937 random(7);
  for (int step = 0; step < 200; ++step) {
    const int id = 1 + static_cast<int>(random() % kIdRange);
    if (random() % 3 == 0) {
      const ErrorCode result = store.DeleteAction(id);
      EXPECT_TRUE(result == kOk || result == kErrItemNotFound) << result;
    } else {
      const Action action = ActionForId(id, step);
      EXPECT_EQ(store.AddAction(&action), kOk);
    }
  }
  done = true;
  for (std::thread& t : tasks) t.join();

  EXPECT_EQ(inconsistent.load(), 0);
  EXPECT_GT(write_backs.load(), 0);
  Action action;
  for (int32_t p = 0; store.GetActionAt(p, &action) == kOk; ++p) {
    EXPECT_TRUE(IsConsistent(action)) << action.name;
  }
}

}  // namespace
