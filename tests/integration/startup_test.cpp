// Start-up and shut-down of the service as a process: the banner, the stop
// signals and the informational command line switches.
#include <signal.h>

#include <gtest/gtest.h>

#include <ostream>
#include <string>
#include <vector>

#include "support/service_log.h"
#include "support/service_process.h"
#include "support/test_device_root.h"

namespace {

// Starts the service as a process and checks its banner, its end on a stop signal and the switches
// that print something and exit. ConsoleOptions sets up each launch, and HoldsBanner searches a
// list of messages that can come from the log or from standard output. Tests that send a signal
// first wait until the service handles it, while the switch tests just let the process run to its
// end.
constexpr int kStartLimitMs = 5000;
constexpr int kStopLimitMs = 5000;

// The four banner lines, consecutive, as the first thing of every start.
::testing::AssertionResult HoldsBanner(const std::vector<std::string>& messages) {
  // The bound is a sum because size() - 3 would wrap round for fewer than three messages; such
  // lists skip the loop and fail. Only the first ten characters of the fourth line are compared,
  // so the build time itself may vary.
  for (size_t i = 0; i + 3 < messages.size(); ++i) {
    if (messages[i] == " " && messages[i + 1] == std::string(55, '#') &&
        messages[i + 2] == "DE30. Ver. 2.33 Build 1" &&
        messages[i + 3].compare(0, 10, "Build at: ") == 0) {
      return ::testing::AssertionSuccess();
    }
  }
  ::testing::AssertionResult failure = ::testing::AssertionFailure();
  failure << "no banner among " << messages.size() << " lines:";
  // The brackets make a line that holds just a space visible in the failure text.
  for (const std::string& message : messages) failure << "\n  [" << message << "]";
  return failure;
}

ServiceOptions ConsoleOptions(const TestDeviceRoot& root) {
  // The board's module loader must never run on the test machine.
  root.WriteStandInProgram("modprobe", "exit 0");
  ServiceOptions options;
  // Switches on the echo to standard output, which the console checks read.
  options.arguments = {"d"};
  options.path_prefix = root.StandInDirectory();
  return options;
}

TEST(StartupTest, BannerGoesToTheLogAndToTheConsole) {
  TestDeviceRoot root;
  ServiceProcess service(root.path());
  ASSERT_TRUE(service.Start(ConsoleOptions(root)));
  // This is the last of the banner's four lines, so once it is there the other three are too.
  ASSERT_TRUE(root.WaitForLogLine("Build at: ", kStartLimitMs)) << root.ReadLog();
  EXPECT_TRUE(HoldsBanner(root.LogMessages()));
  // Waited for separately, as text in the log does not show that the console has it yet.
  ASSERT_TRUE(service.WaitForStdout("Build at: ", kStartLimitMs)) << service.ReadStdout();
  EXPECT_TRUE(HoldsBanner(LogMessages(service.ReadStdout())));
  ASSERT_TRUE(service.WaitUntilHandlesSignal(SIGTERM, kStartLimitMs));
  const ProcessExit exit = service.Stop(SIGTERM, kStopLimitMs);
  EXPECT_TRUE(exit.Succeeded()) << exit.Describe();
}

// A board before its first start has no directories at all: the service
// creates its log directory before the banner, runs and stops cleanly.
TEST(StartupTest, BareRootStartsWithTheBannerInTheLogAndStops) {
  TestDeviceRoot root(RootLayout::kBare);
  ServiceProcess service(root.path());
  ASSERT_TRUE(service.Start(ConsoleOptions(root)));
  ASSERT_TRUE(service.WaitForStdout("Build at: ", kStartLimitMs)) << service.ReadStdout();
  EXPECT_TRUE(HoldsBanner(LogMessages(service.ReadStdout())));
  ASSERT_TRUE(root.WaitForLogLine("Build at: ", kStartLimitMs)) << root.ReadLog();
  EXPECT_TRUE(HoldsBanner(root.LogMessages()));
  ASSERT_TRUE(service.WaitUntilHandlesSignal(SIGTERM, kStartLimitMs));
  const ProcessExit exit = service.Stop(SIGTERM, kStopLimitMs);
  EXPECT_TRUE(exit.Succeeded()) << exit.Describe() << "\n" << service.ReadStderr();
}

class StopSignalTest : public ::testing::TestWithParam<int> {};

TEST_P(StopSignalTest, EndsTheServiceInOrderWithStatusZero) {
  const int signal = GetParam();
  TestDeviceRoot root;
  root.WriteConfig("app_cfg.txt", "LOG_LEVEL = 2\n");
  ServiceProcess service(root.path());
  ASSERT_TRUE(service.Start(ConsoleOptions(root)));
  // Waits for the handler of the very signal under test; before that, the default action would end
  // the process without an orderly stop.
  ASSERT_TRUE(service.WaitUntilHandlesSignal(signal, kStartLimitMs));
  const ProcessExit exit = service.Stop(signal, kStopLimitMs);
  EXPECT_TRUE(exit.Succeeded()) << exit.Describe() << "\n" << service.ReadStderr();
  // Read after the process has ended, so its last lines are in the file.
  EXPECT_NE(root.ReadLog().find("APP: Application Stopped"), std::string::npos) << root.ReadLog();
}

INSTANTIATE_TEST_SUITE_P(Signals, StopSignalTest, ::testing::Values(SIGTERM, SIGINT),
                         [](const ::testing::TestParamInfo<int>& info) {
                           return std::string(info.param == SIGTERM ? "SIGTERM" : "SIGINT");
                         });

struct InfoSwitch {
  const char* argument;
  const char* expected_text;
};

void PrintTo(const InfoSwitch& info_switch, std::ostream* out) { *out << info_switch.argument; }

class InfoSwitchTest : public ::testing::TestWithParam<InfoSwitch> {};

TEST_P(InfoSwitchTest, PrintsAndExitsWithStatusZero) {
  TestDeviceRoot root;
  ServiceProcess service(root.path());
  ServiceOptions options = ConsoleOptions(root);
  // Replaces the "d" from ConsoleOptions, so the switch is the only argument.
  options.arguments = {GetParam().argument};
  const ProcessExit exit = RunToExit(&service, options, kStopLimitMs);
  EXPECT_TRUE(exit.Succeeded()) << exit.Describe();
  EXPECT_NE(service.ReadStdout().find(GetParam().expected_text), std::string::npos)
      << service.ReadStdout();
}

INSTANTIATE_TEST_SUITE_P(Switches, InfoSwitchTest,
                         ::testing::Values(InfoSwitch{"--help", "Usage"},
                                           InfoSwitch{"--version", "2.33"}),
                         [](const ::testing::TestParamInfo<InfoSwitch>& info) {
                           // Skips the two dashes, which a test name may not contain: "--help"
                           // becomes "help".
                           return std::string(info.param.argument + 2);
                         });

}  // namespace
