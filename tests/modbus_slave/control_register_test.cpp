/*
 * Drives ControlRegister::Process with codes on a hand-moved clock and checks what they leave
 * behind: log lines, the lock, the force-push flag, the push state or a downlink file. PUSH NOW
 * takes effect for ten seconds after an unlock, so the outcome depends on the order of unlock,
 * clock step and push. The flag and the push state live in shared objects outside the fixture and
 * are therefore reset between checks.
 */
#include "modbus_slave/control_register.h"

#include <dirent.h>
#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <vector>

#include "app/airvibe_downlink.h"
#include "app/service_requests.h"
#include "app/statistics.h"
#include "support/active_root_test.h"
#include "support/temp_dir.h"

namespace {

// Shared by the tests in one process and never set back, so a test measures from its own unlock,
// not from a fixed time.
std::atomic<int64_t> fake_now_ms{1000000};
int64_t FakeClock() { return fake_now_ms.load(); }

// The register on a clock the test moves; the force flag and the push state
// start cleared.
class ControlRegisterTest : public ActiveRootTest {
 protected:
  void SetUp() override {
    ActiveRootTest::SetUp();
    GetServiceRequests().TakeForceDataPush();
    GetStatistics().SetDataPushState(0);
  }
  void AdvanceMs(int64_t milliseconds) { fake_now_ms += milliseconds; }
  // Whether this PUSH NOW forced a push (and leaves the flag cleared again).
  bool PushNowForces(uint32_t code = ControlRegister::kPushNowHex) {
    // Taking the flag consumes it and the state goes back to 0 after a success, so a second call
    // proves a new push instead of seeing traces of the first.
    control_.Process(code);
    const bool forced = GetServiceRequests().TakeForceDataPush();
    if (forced) {
      EXPECT_EQ(GetStatistics().DataPushState(), 1u);
      GetStatistics().SetDataPushState(0);
    }
    return forced;
  }

  ControlRegister control_{FakeClock};
};

TEST_F(ControlRegisterTest, PushNowAfterStartIsLocked) {
  EXPECT_FALSE(PushNowForces());
  EXPECT_TRUE(LogHas("APP: ProcessControlRegister: PUSH NOW CMD Locked"));
  EXPECT_EQ(GetStatistics().DataPushState(), 0u);
}

TEST_F(ControlRegisterTest, UnlockOpensATenSecondWindow) {
  control_.Process(ControlRegister::kUnlockPushNow);
  AdvanceMs(3000);
  EXPECT_TRUE(PushNowForces());
  EXPECT_TRUE(LogHas("APP: ProcessControlRegister: Force Data Push"));
  // 3000 + 6999 = 9999 ms after the unlock still forces; one more millisecond makes 10000, which
  // is already outside. The expired attempt also locks, so the next one logs Locked instead of
  // Timer Expired.
  AdvanceMs(6999);
  EXPECT_TRUE(PushNowForces()) << "every PUSH NOW inside the window forces";
  AdvanceMs(1);
  EXPECT_FALSE(PushNowForces()) << "the window is 10 s";
  EXPECT_TRUE(LogHas("APP: ProcessControlRegister: PUSH NOW CMD Timer Expired"));
  EXPECT_TRUE(control_.PushNowLocked());
  EXPECT_FALSE(PushNowForces());
  EXPECT_TRUE(LogHas("APP: ProcessControlRegister: PUSH NOW CMD Locked"));
}

TEST_F(ControlRegisterTest, ANewUnlockReopensTheWindow) {
  control_.Process(ControlRegister::kUnlockPushNow);
  AdvanceMs(11000);
  EXPECT_FALSE(PushNowForces());
  control_.Process(ControlRegister::kUnlockPushNow);
  AdvanceMs(9000);
  // Restarts a window that is still open: the push below comes 18000 ms after the previous unlock
  // but 9000 ms after this one.
  control_.Process(ControlRegister::kUnlockPushNow);
  AdvanceMs(9000);
  EXPECT_TRUE(PushNowForces());
}

TEST_F(ControlRegisterTest, BothFormsOfEachPushCodeWork) {
  control_.Process(ControlRegister::kUnlockPushNowHex);
  EXPECT_TRUE(PushNowForces(ControlRegister::kPushNow));
  EXPECT_TRUE(PushNowForces(ControlRegister::kPushNowHex));
}

TEST_F(ControlRegisterTest, OtherValuesOnlyLogTheCall) {
  for (uint32_t value : {0u, 1u, 0xFFFFu, 84841u & 0xFFFFu}) {
    control_.Process(value);
  }
  EXPECT_TRUE(LogHas("APP: ProcessControlRegister ..."));
  EXPECT_FALSE(LogHas("CMD"));
  EXPECT_TRUE(control_.PushNowLocked());
  EXPECT_FALSE(GetServiceRequests().DataPushForced());
}

TEST_F(ControlRegisterTest, SetAirVibeConfigWritesTheDownlinkFile) {
  const std::string directory = root_.PathOf(kLoRaDownlinkBoardDirectory);
  MakeDirectories(directory);
  control_.Process(ControlRegister::kSetAirVibeConfig);
  EXPECT_TRUE(LogHas("APP: ProcessControlRegister: SET_AIRVIBE_CFG CMD"));
  std::vector<std::string> downlinks;
  DIR* listing = opendir(directory.c_str());
  ASSERT_NE(listing, nullptr);
  while (const dirent* entry = readdir(listing)) {
    const std::string name = entry->d_name;
    // The listing also returns "." and "..", so names are filtered by the nine characters of the
    // prefix before they are counted.
    if (name.compare(0, 9, "downlink.") == 0) downlinks.push_back(name);
  }
  closedir(listing);
  EXPECT_EQ(downlinks.size(), 1u);
}

}  // namespace
