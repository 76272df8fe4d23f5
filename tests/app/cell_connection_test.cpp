#include "app/cell_connection.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "app/apn_update_request.h"
#include "app/device_config.h"
#include "app/key_value_file.h"
#include "runtime/timer.h"
#include "support/active_root_test.h"
#include "support/cm_stand_in.h"
#include "support/temp_dir.h"

namespace {

// Atomic because FakeClock is a plain function with no test state of its own. SetUp puts it back
// to 1000000 before a test runs.
std::atomic<int64_t> fake_now_ms{0};
int64_t FakeClock() { return fake_now_ms.load(); }

const std::vector<std::string> kHosts = {"portal.test", "one.test", "two.test", "three.test"};

// Runs the task's passes on a fake clock against the cm stand-in and a curl
// stand-in that records its arguments and prints what a test gives it.
class CellConnectionTest : public ActiveRootTest {
 protected:
  void SetUp() override {
    ActiveRootTest::SetUp();
    ASSERT_TRUE(InstallCmStandIn(root_));
    // The script writes its files beside itself through $0: one line of arguments per run goes to
    // curl.calls, and the contents of curl.answer are printed as the server's reply.
    root_.WriteStandInProgram("curl", "printf '%s\\n' \"$*\" >> \"$0.calls\"\ncat \"$0.answer\"");
    const char* path = getenv("PATH");
    saved_path_ = path != nullptr ? path : "/usr/bin:/bin";
    setenv("PATH", (root_.StandInDirectory() + ":" + saved_path_).c_str(), 1);
    // Taking the request and ignoring the result clears one left pending by an earlier test, which
    // would otherwise cause modem calls in the first pass.
    TakeApnUpdateRequest();
    SetApn("internet.test");
    fake_now_ms.store(1000000);
  }

  void TearDown() override {
    GetDeviceConfig().SetCellSettings(CellSettings{});
    TakeApnUpdateRequest();
    setenv("PATH", saved_path_.c_str(), 1);
    ActiveRootTest::TearDown();
  }

  static void SetApn(const std::string& apn) {
    GetDeviceConfig().UpdateCellSettings(
        [&apn](CellSettings* cell) { CopyToField(cell->apn, apn); });
  }

  void Answer(const std::string& curl_output) const {
    WriteWholeFile(root_.StandInDirectory() + "/curl.answer", curl_output);
  }

  std::vector<std::string> CurlCalls() const {
    std::vector<std::string> calls;
    std::istringstream lines(ReadWholeFile(root_.StandInDirectory() + "/curl.calls"));
    for (std::string line; std::getline(lines, line);) calls.push_back(line);
    return calls;
  }

  CellConnection Connection(const StopRequest* stop = nullptr) const {
    CellConnectionTiming timing;
    // Without this, a reconnect would pause for real time, which the fake clock cannot shorten.
    timing.reconnect_pause_ms = 0;
    return CellConnection(kHosts, stop, timing, FakeClock);
  }

  std::string saved_path_;
};

using Calls = std::vector<std::string>;

TEST_F(CellConnectionTest, RequestedApnIsSetBetweenDisconnectAndConnect) {
  Answer("HTTP/1.1 200 OK\r\n");
  RequestApnUpdate();
  CellConnection connection = Connection();
  connection.RunPass();
  EXPECT_EQ(CmCallArguments(root_),
            (Calls{"data disconnect", "data apn internet.test", "data connect"}));
  EXPECT_EQ(CurlCalls(), Calls{"-I --connect-timeout 5 portal.test"}) << "the first host answered";
  connection.RunPass();
  // The count is cumulative, so still having 3 calls means the second pass added none.
  EXPECT_EQ(CmCallArguments(root_).size(), 3u) << "the request was taken";
}

TEST_F(CellConnectionTest, NextProbeComesThreeHundredSecondsAfterThePrevious) {
  Answer("HTTP/1.1 302 Found\r\nLocation: http://portal.test/\r\n");
  CellConnection connection = Connection();
  connection.RunPass();
  ASSERT_EQ(CurlCalls().size(), 1u);
  // The first pass probes at once. At 299999 ms the next probe is not yet due, and the single
  // millisecond added below reaches 300000.
  fake_now_ms.fetch_add(299999);
  connection.RunPass();
  EXPECT_EQ(CurlCalls().size(), 1u);
  fake_now_ms.fetch_add(1);
  connection.RunPass();
  EXPECT_EQ(CurlCalls().size(), 2u);
  EXPECT_TRUE(CmCallArguments(root_).empty()) << "an answering Internet needs no reconnect";
}

TEST_F(CellConnectionTest, NoAnswerFromAnyHostRestartsTheConnection) {
  Answer("HTTP/1.1 404 Not Found\r\n");
  CellConnection connection = Connection();
  connection.RunPass();
  // A 404 is not an accepted answer, so the hosts are tried in list order until none is left, and
  // only then is the connection restarted.
  EXPECT_EQ(CurlCalls(),
            (Calls{"-I --connect-timeout 5 portal.test", "-I --connect-timeout 5 one.test",
                   "-I --connect-timeout 5 two.test", "-I --connect-timeout 5 three.test"}));
  EXPECT_EQ(CmCallArguments(root_), (Calls{"data disconnect", "data connect"}));
}

TEST_F(CellConnectionTest, ApnWithOtherCharactersIsRefusedWithoutAnyCall) {
  Answer("HTTP/1.1 200 OK\r\n");
  SetApn("x; touch P");
  RequestApnUpdate();
  CellConnection connection = Connection();
  connection.RunPass();
  EXPECT_TRUE(CmCallArguments(root_).empty());
  EXPECT_TRUE(LogHas("[ERROR] APP:  [Cell] APN [x; touch P] not set"));
  // An hour is far beyond the 60 second retry pause, so a retry merely postponed would show up
  // here.
  fake_now_ms.fetch_add(3600000);
  connection.RunPass();
  EXPECT_TRUE(CmCallArguments(root_).empty()) << "a refused APN is not tried again";
}

TEST_F(CellConnectionTest, FailedApnChangeIsTriedAgainAfterAPause) {
  Answer("HTTP/1.1 200 OK\r\n");
  // With cm failing, all three commands still run: the connect is not skipped after a failed
  // disconnect or APN change.
  SetCmStatus(root_, 1);
  RequestApnUpdate();
  CellConnection connection = Connection();
  connection.RunPass();
  ASSERT_EQ(CmCallArguments(root_).size(), 3u);
  for (int pass = 0; pass < 5; ++pass) connection.RunPass();
  fake_now_ms.fetch_add(59999);
  connection.RunPass();
  EXPECT_EQ(CmCallArguments(root_).size(), 3u) << "never in a tight loop";
  SetCmStatus(root_, 0);
  // This completes 60000 ms since the failure. The second attempt adds calls 3 to 5, so index 4 is
  // its APN command.
  fake_now_ms.fetch_add(1);
  connection.RunPass();
  EXPECT_EQ(CmCallArguments(root_).size(), 6u);
  EXPECT_EQ(CmCallArguments(root_)[4], "data apn internet.test");
  fake_now_ms.fetch_add(120000);
  connection.RunPass();
  EXPECT_EQ(CmCallArguments(root_).size(), 6u) << "a change that worked is done";
}

TEST_F(CellConnectionTest, StopDuringAHangingProbeEndsThePassWithoutReconnecting) {
  // exec makes sleep replace the shell in the same process, so ending that process leaves no
  // sleeping child behind.
  root_.WriteStandInProgram("curl", "printf '%s\\n' \"$*\" >> \"$0.calls\"\nexec sleep 30");
  StopRequest stop{0};
  CellConnection connection = Connection(&stop);
  std::thread stopper([&stop] {
    SleepMs(200);
    stop.store(1);
  });
  // Real time is measured here, since the fake clock stands still. The stop comes after about 200
  // ms, and the 3000 ms limit lies well below the 30 second sleep.
  const int64_t started_ms = MonotonicMs();
  connection.RunPass();
  stopper.join();
  EXPECT_LT(MonotonicMs() - started_ms, 3000);
  EXPECT_EQ(CurlCalls().size(), 1u) << "no further host after the stop";
  EXPECT_TRUE(CmCallArguments(root_).empty());
}

}  // namespace
