// The cell connection task of the running service against the cm stand-in
// and curl stand-ins: the APN set at start, the reconnect when the Internet
// does not answer, and a shut-down that a hanging probe cannot hold up.
#include <signal.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <ostream>
#include <string>
#include <vector>

#include "runtime/timer.h"
#include "support/cm_stand_in.h"
#include "support/service_process.h"
#include "support/test_device_root.h"
#include "support/wait.h"

namespace {

constexpr int kLimitMs = 5000;
constexpr char kStartedLine[] = "Run Cell Connection task";
constexpr char kProbeAnsweredLine[] = "APP:  [Cell] Output [";

using Calls = std::vector<std::string>;

// A root with the cm stand-in and a curl stand-in that prints `curl_output`.
ServiceOptions PrepareRoot(const TestDeviceRoot& root, const std::string& apn,
                           const std::string& curl_output) {
  EXPECT_TRUE(InstallCmStandIn(root));
  root.WriteConfig("app_cfg.txt", "LOG_LEVEL = 2\n");
  root.WriteConfig("cell.txt", "APN = " + apn + "\nUSER = \nPASSWORD = \n");
  root.WriteStandInProgram("modprobe", "exit 0");
  root.WriteStandInProgram("curl", "printf '" + curl_output + "'");
  ServiceOptions options;
  options.path_prefix = root.StandInDirectory();
  return options;
}

// The calls that drive the data connection; the start-up's "info fsn" (the
// serial number) is left out.
std::vector<CmCall> DataCalls(const TestDeviceRoot& root) {
  std::vector<CmCall> calls;
  for (const CmCall& call : ReadCmCalls(root)) {
    if (call.arguments.compare(0, 5, "data ") == 0) calls.push_back(call);
  }
  return calls;
}

Calls DataCallArguments(const TestDeviceRoot& root) {
  Calls arguments;
  for (const CmCall& call : DataCalls(root)) arguments.push_back(call.arguments);
  return arguments;
}

bool WaitForDataCalls(const TestDeviceRoot& root, size_t count) {
  return WaitUntil([&] { return DataCalls(root).size() >= count; }, kLimitMs);
}

TEST(CellConnectionTest, StartSetsTheApnBetweenDisconnectAndConnectAtOnce) {
  TestDeviceRoot root;
  ServiceProcess service(root.path());
  ASSERT_TRUE(service.Start(PrepareRoot(root, "internet.test", "HTTP/1.1 200 OK\\r\\n")));
  ASSERT_TRUE(root.WaitForLogLine(kStartedLine, kLimitMs)) << root.ReadLog();
  const int64_t task_started_ms = MonotonicMs();
  ASSERT_TRUE(WaitForDataCalls(root, 3)) << root.ReadLog();
  const std::vector<CmCall> calls = DataCalls(root);
  EXPECT_LT(calls[0].monotonic_ms - task_started_ms, 1000) << "the first pass runs after 100 ms";

  ASSERT_TRUE(root.WaitForLogLine(kProbeAnsweredLine, kLimitMs)) << root.ReadLog();
  EXPECT_EQ(DataCallArguments(root),
            (Calls{"data disconnect", "data apn internet.test", "data connect"}));
  EXPECT_TRUE(service.Stop(SIGTERM, kLimitMs).Succeeded());
}

TEST(CellConnectionTest, ApnWithShellCharactersNeverReachesTheModemOrAShell) {
  TestDeviceRoot root;
  ServiceProcess service(root.path());
  // The service runs in the root, so a shell would create "P" there.
  ASSERT_TRUE(service.Start(PrepareRoot(root, "x; touch P", "HTTP/1.1 200 OK\\r\\n")));
  ASSERT_TRUE(root.WaitForLogLine("APP:  [Cell] APN [x; touch P] not set", kLimitMs))
      << root.ReadLog();
  ASSERT_TRUE(root.WaitForLogLine(kProbeAnsweredLine, kLimitMs)) << root.ReadLog();
  EXPECT_TRUE(service.Stop(SIGTERM, kLimitMs).Succeeded());
  EXPECT_FALSE(root.Exists("/P"));
  EXPECT_TRUE(DataCallArguments(root).empty());
}

struct ProbeCase {
  const char* name;
  const char* status_line;
  bool reconnects;
};

void PrintTo(const ProbeCase& c, std::ostream* out) { *out << c.name; }

class ProbeAnswerTest : public ::testing::TestWithParam<ProbeCase> {};

TEST_P(ProbeAnswerTest, ReconnectsOnlyWhenNoHostAnswers) {
  const ProbeCase& c = GetParam();
  TestDeviceRoot root;
  ServiceProcess service(root.path());
  ASSERT_TRUE(service.Start(PrepareRoot(root, "internet.test", c.status_line)));
  const size_t apn_calls = 3;
  if (c.reconnects) {
    ASSERT_TRUE(WaitForDataCalls(root, apn_calls + 2)) << root.ReadLog();
    const std::vector<CmCall> calls = DataCalls(root);
    EXPECT_EQ(calls[apn_calls].arguments, "data disconnect");
    EXPECT_EQ(calls[apn_calls + 1].arguments, "data connect");
    EXPECT_GE(calls[apn_calls + 1].monotonic_ms - calls[apn_calls].monotonic_ms, 1000);
  } else {
    // A reconnect would follow the answer at once; the shut-down below takes
    // more than a second before it stops the task.
    ASSERT_TRUE(root.WaitForLogLine(kProbeAnsweredLine, kLimitMs)) << root.ReadLog();
  }
  EXPECT_TRUE(service.Stop(SIGTERM, kLimitMs).Succeeded());
  EXPECT_EQ(DataCalls(root).size(), apn_calls + (c.reconnects ? 2 : 0)) << root.ReadLog();
}

INSTANTIATE_TEST_SUITE_P(
    StatusLines, ProbeAnswerTest,
    ::testing::Values(ProbeCase{"NotFound", "HTTP/1.1 404 Not Found\\r\\n", true},
                      ProbeCase{"Found", "HTTP/1.1 302 Found\\r\\n", false}),
    [](const ::testing::TestParamInfo<ProbeCase>& info) { return std::string(info.param.name); });

TEST(CellConnectionTest, HangingProbeDoesNotHoldUpTheShutDown) {
  TestDeviceRoot root;
  ServiceProcess service(root.path());
  ServiceOptions options = PrepareRoot(root, "internet.test", "");
  root.WriteStandInProgram("curl", "touch \"$0.started\"\nexec sleep 60");
  ASSERT_TRUE(service.Start(options));
  ASSERT_TRUE(WaitUntil([&] { return access((root.StandInDirectory() + "/curl.started").c_str(),
                                            F_OK) == 0; },
                        kLimitMs));
  const int64_t signalled_ms = MonotonicMs();
  const ProcessExit exit = service.Stop(SIGTERM, kLimitMs);
  EXPECT_TRUE(exit.Succeeded()) << exit.Describe();
  EXPECT_LT(MonotonicMs() - signalled_ms, 5000);
  EXPECT_TRUE(root.WaitForLogLine("APP: Application Stopped", 100)) << root.ReadLog();
}

}  // namespace
