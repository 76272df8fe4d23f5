// The start-up loads every store in its place in the sequence: the numbered
// stores with the configuration, then the contacts and messages, then the
// maps.
#include <gtest/gtest.h>

#include <csignal>
#include <string>
#include <vector>

#include "support/service_process.h"
#include "support/test_device_root.h"

namespace {

constexpr int kLimitMs = 5000;
constexpr char kStartedLine[] = "Run Cell Connection task";

// Each expected text starts a message, in this order (other messages may
// come between them).
::testing::AssertionResult StartInOrder(const std::vector<std::string>& messages,
                                        const std::vector<std::string>& expected) {
  size_t next = 0;
  for (const std::string& message : messages) {
    if (next < expected.size() && message.compare(0, expected[next].size(), expected[next]) == 0) {
      ++next;
    }
  }
  if (next == expected.size()) return ::testing::AssertionSuccess();
  ::testing::AssertionResult failure = ::testing::AssertionFailure();
  failure << "missing or out of order: [" << expected[next] << "] among:";
  for (const std::string& message : messages) failure << "\n  [" << message << "]";
  return failure;
}

TEST(StoreLoadingTest, StartUpLoadsEachStoreInItsPlace) {
  TestDeviceRoot root;
  root.WriteConfig("app_cfg.txt", "LOG_LEVEL = 2\n");
  root.WriteConfig("tag0_info.txt", "VERSION = 15\nID = 12\n");
  root.WriteConfig("udr0_info.txt", "ADDR = 45000\nEXP = 12\n");
  root.WriteConfig("action0_info.txt", "VERSION = 3\nID = 3\n");
  // Loads are seen by what they log: a bad contact line, no messages file.
  root.WriteConfig("contacts.txt", "1^too^few\n");
  root.WriteConfig("bmap_items.txt", "5^12^3^Open\n");
  root.WriteStandInProgram("modprobe", "exit 0");
  ServiceOptions options;
  options.path_prefix = root.StandInDirectory();

  ServiceProcess service(root.path());
  ASSERT_TRUE(service.Start(options));
  ASSERT_TRUE(root.WaitForLogLine(kStartedLine, kLimitMs)) << root.ReadLog();
  const std::vector<std::string> expected = {
      "APP: Loading configuration",
      "Tag #0 loaded.",
      "UDR Item at position #0 loaded.",
      "Action #0 loaded.",
      "Action #1 not loaded.",
      "CFG DE30: Load Config...",
      "APP: Initialize DIO ...",
      "APP: Initialize UART ...",
      "APP: Loading contacts",
      "Incorrect CONTACT line detected.",
      "LINE: [1^too^few].",
      "APP: Loading messages",
      "Failed to open MESSAGES file [",
      "APP: Loading Value Map Items",
      "APP: Loaded 1 Items",
      "APP: Loading Bit Map Items",
      "APP: Loaded 0 Items",
      "APP: Init Web System",
  };
  EXPECT_TRUE(StartInOrder(root.LogMessages(), expected));
  const ProcessExit exit = service.Stop(SIGTERM, kLimitMs);
  EXPECT_TRUE(exit.Succeeded()) << exit.Describe();
}

}  // namespace
