// The service's life as a process: what one start leaves on an empty board,
// the one-running-copy rule, and the "s" stop mode.
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <csignal>
#include <ctime>
#include <string>
#include <vector>

#include "datalog/log_files.h"
#include "datalog/log_records.h"
#include "support/service_process.h"
#include "support/test_device_root.h"

namespace {

// Runs the service as a separate process over a test board root and checks what it leaves there:
// directories, log text, event records, the lock file and its exit status. Options prepares each
// launch, and a test that needs a running service waits for a sign of readiness before it looks at
// files or sends a signal. The day's event file is read back as raw bytes and decoded, so the
// stored format is checked along with the log. Running several processes on one root, or on two,
// shows how far the lock and the stop mode reach.
constexpr int kLimitMs = 5000;
// The last line of the start-up: from here on the service is in its main loop.
constexpr char kStartedLine[] = "Run Cell Connection task";

ServiceOptions Options(const TestDeviceRoot& root, std::vector<std::string> arguments) {
  root.WriteStandInProgram("modprobe", "exit 0");
  ServiceOptions options;
  options.arguments = std::move(arguments);
  options.path_prefix = root.StandInDirectory();
  return options;
}

// The day is taken in local time at the moment of the call, and DailyFileName turns it into the
// name.
std::string TodaysEventFile() {
  const time_t now = time(nullptr);
  struct tm local;
  localtime_r(&now, &local);
  return DailyFileName(kEventFiles, local);
}

// The search resumes one character after each hit, so overlapping matches count too: "aa" is found
// twice in "aaa".
size_t CountOf(const std::string& text, const std::string& part) {
  size_t count = 0;
  for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) ++count;
  return count;
}

// Cuts the bytes into slices of kEventRecordSize; each whole slice becomes an event or adds one to
// bad_records, which must not be null. A shorter slice at the end is neither decoded nor counted,
// so a caller that cares about a torn tail has to check the size itself.
std::vector<EventRecord> DecodeEvents(const std::string& bytes, size_t* bad_records) {
  std::vector<EventRecord> events;
  *bad_records = 0;
  for (size_t offset = 0; offset + kEventRecordSize <= bytes.size(); offset += kEventRecordSize) {
    EventRecord record;
    if (DecodeEventRecord(reinterpret_cast<const uint8_t*>(bytes.data() + offset), &record)) {
      events.push_back(record);
    } else {
      ++*bad_records;
    }
  }
  return events;
}

TEST(LifecycleTest, FirstStartOnEmptyBoardCreatesDirectoriesAndRecordsStartEvents) {
  TestDeviceRoot root(RootLayout::kBare);
  // The configuration directory is the one thing the installer put there.
  root.WriteConfig("app_cfg.txt", "LOG_LEVEL = 2\n");
  // Set explicitly, so the 0700 expected below does not depend on the umask or on how the
  // directory was made.
  chmod(root.PathOf("/home/root/ravix/cfg").c_str(), 0700);
  ServiceProcess service(root.path());
  ASSERT_TRUE(service.Start(Options(root, {"d"})));
  ASSERT_TRUE(root.WaitForLogLine(kStartedLine, kLimitMs)) << root.ReadLog();

  struct Expected {
    const char* path;
    mode_t mode;
  } directories[] = {
      {"/home/root/ravix/cfg", 0700},  {"/home/root/ravix/data", 0755},
      {"/home/root/ravix/logs", 0755}, {"/home/root/ravix/data_ads", 0755},
      {"/home/root/ravix/tmp", 0700},
  };
  for (const Expected& directory : directories) {
    struct stat info;
    ASSERT_EQ(stat(root.PathOf(directory.path).c_str(), &info), 0) << directory.path;
    EXPECT_TRUE(S_ISDIR(info.st_mode)) << directory.path;
    // The mask drops the file type bits that st_mode also carries: 040755 compares as 0755.
    EXPECT_EQ(info.st_mode & 0777, directory.mode) << directory.path;
  }
  const std::string log = root.ReadLog();
  EXPECT_NE(log.find("DE30. Ver. 2.33 Build 1"), std::string::npos);
  EXPECT_NE(log.find("Run Application"), std::string::npos);

  size_t bad_records = 0;
  const std::vector<EventRecord> events =
      DecodeEvents(root.ReadDataFile(TodaysEventFile()), &bad_records);
  EXPECT_EQ(bad_records, 0u);
  // An ASSERT, because the lines below index both records and must not run on a shorter list.
  ASSERT_EQ(events.size(), 2u);
  EXPECT_EQ(events[0].event_id, 1u);
  EXPECT_EQ(events[0].event_type, 2u);
  EXPECT_EQ(events[0].value, 0u);
  EXPECT_EQ(events[1].event_id, 79u);
  EXPECT_EQ(events[1].event_type, 2u);
  EXPECT_EQ(events[1].value, 233u);
  EXPECT_EQ(events[1].id, events[0].id + 1);

  const ProcessExit exit = service.Stop(SIGTERM, kLimitMs);
  EXPECT_TRUE(exit.Succeeded()) << exit.Describe();
  EXPECT_NE(root.ReadLog().find("APP: Application Stopped"), std::string::npos);
  EXPECT_FALSE(root.Exists("/var/lock/orvanti.lock")) << "the holder deletes its lock file";
}

TEST(LifecycleTest, NextStartContinuesIdsAndTrimsATornTail) {
  TestDeviceRoot root;
  root.WriteConfig("app_cfg.txt", "LOG_LEVEL = 2\n");
  // Each pass has its own ServiceProcess on the shared root, so the second start finds the files
  // of the first.
  for (int start = 0; start < 2; ++start) {
    ServiceProcess service(root.path());
    ASSERT_TRUE(service.Start(Options(root, {})));
    // Without a handler in place SIGTERM would kill the process by its default action, and
    // Succeeded would fail.
    ASSERT_TRUE(service.WaitUntilHandlesSignal(SIGTERM, kLimitMs));
    ASSERT_TRUE(service.Stop(SIGTERM, kLimitMs).Succeeded());
    // A power loss in the middle of a record leaves a torn tail.
    if (start == 0) {
      // Appended after the first copy has exited and before the second starts, so only the second
      // start can deal with these ten bytes.
      const std::string path = root.PathOf(std::string(kDataDirectoryBoardPath) + "/" +
                                           TodaysEventFile());
      FILE* file = fopen(path.c_str(), "ab");
      ASSERT_NE(file, nullptr);
      fwrite("0123456789", 1, 10, file);
      fclose(file);
    }
  }
  const std::string bytes = root.ReadDataFile(TodaysEventFile());
  // Whole records only: had the second start appended behind the stray bytes, its records would
  // sit ten bytes off and fail to decode.
  EXPECT_EQ(bytes.size() % kEventRecordSize, 0u);
  size_t bad_records = 0;
  const std::vector<EventRecord> events = DecodeEvents(bytes, &bad_records);
  EXPECT_EQ(bad_records, 0u);
  // Two starts with two events each.
  ASSERT_EQ(events.size(), 4u);
  // The pair at i = 2 spans the restart; it fails if the second start begins numbering afresh.
  for (size_t i = 1; i < events.size(); ++i) EXPECT_EQ(events[i].id, events[i - 1].id + 1);
}

TEST(LifecycleTest, SecondCopyIsRefusedAndTheFirstKeepsRunning) {
  TestDeviceRoot root;
  root.WriteConfig("app_cfg.txt", "LOG_LEVEL = 2\n");
  ServiceProcess first(root.path());
  ASSERT_TRUE(first.Start(Options(root, {})));
  ASSERT_TRUE(root.WaitForLogLine(kStartedLine, kLimitMs));
  // Taken before the second copy starts. The later log must still begin with exactly this text,
  // which rules out truncation or rewriting while leaving room for new lines.
  const std::string log_before = root.ReadLog();

  ServiceProcess second(root.path());
  const ProcessExit refused = RunToExit(&second, Options(root, {"d"}), kLimitMs);
  EXPECT_TRUE(refused.ended);
  EXPECT_NE(refused.exit_code, 0);
  EXPECT_NE(second.ReadStderr().find("another copy"), std::string::npos) << second.ReadStderr();
  // The first copy's tasks go on logging; the refused copy adds no banner of its own.
  const std::string log_after = root.ReadLog();
  EXPECT_EQ(log_after.compare(0, log_before.size(), log_before), 0);
  EXPECT_EQ(CountOf(log_after, "Build at: "), 1u) << "the refused copy writes nothing to the log";
  EXPECT_TRUE(root.Exists("/var/lock/orvanti.lock"));

  const ProcessExit exit = first.Stop(SIGTERM, kLimitMs);
  EXPECT_TRUE(exit.Succeeded()) << exit.Describe();
}

TEST(LifecycleTest, ALockThatCannotBeTakenDoesNotKeepTheServiceFromRunning) {
  TestDeviceRoot root;
  root.WriteConfig("app_cfg.txt", "LOG_LEVEL = 2\n");
  // A directory where the lock file should be: the lock cannot be opened.
  root.WriteFile("/var/lock/orvanti.lock/x", "");
  ServiceProcess service(root.path());
  ASSERT_TRUE(service.Start(Options(root, {})));
  ASSERT_TRUE(root.WaitForLogLine(kStartedLine, kLimitMs)) << root.ReadLog();
  EXPECT_NE(root.ReadLog().find("APP: Running without the lock file"), std::string::npos);
  EXPECT_TRUE(service.Stop(SIGTERM, kLimitMs).Succeeded());
}

TEST(LifecycleTest, StopModeEndsTheRunningCopyOfItsOwnRootOnly) {
  TestDeviceRoot root;
  TestDeviceRoot other_root;
  ServiceProcess running(root.path());
  ServiceProcess other(other_root.path());
  ASSERT_TRUE(running.Start(Options(root, {})));
  ASSERT_TRUE(other.Start(Options(other_root, {})));
  ASSERT_TRUE(running.WaitUntilHandlesSignal(SIGTERM, kLimitMs));
  ASSERT_TRUE(other.WaitUntilHandlesSignal(SIGTERM, kLimitMs));

  ServiceProcess stopper(root.path());
  const ProcessExit stopped = RunToExit(&stopper, Options(root, {"d", "s"}), 10000);
  EXPECT_TRUE(stopped.Succeeded()) << stopped.Describe() << stopper.ReadStdout();
  EXPECT_NE(stopper.ReadStdout().find("Sending SIGTERM to process PID:"), std::string::npos)
      << stopper.ReadStdout();
  // The signalled copy must also end by itself with success; the stopper's own status does not
  // show that.
  EXPECT_TRUE(running.WaitForExit(kLimitMs).Succeeded());
  // This wait is expected to run out, so a passing run spends the full 200 ms here.
  EXPECT_FALSE(other.WaitForExit(200).ended) << "a copy serving another root is left alone";
  EXPECT_TRUE(other.Stop(SIGTERM, kLimitMs).Succeeded());
}

TEST(LifecycleTest, StopModeWithNothingRunningSaysSoAndSucceeds) {
  TestDeviceRoot root;
  ServiceProcess stopper(root.path());
  const ProcessExit exit = RunToExit(&stopper, Options(root, {"d", "s"}), kLimitMs);
  EXPECT_TRUE(exit.Succeeded()) << exit.Describe();
  EXPECT_NE(stopper.ReadStdout().find("No Ravix process to stop. Exiting ..."), std::string::npos)
      << stopper.ReadStdout();

  // "s" before "d": the stop mode runs before the echo is switched on.
  ServiceProcess quiet(root.path());
  EXPECT_TRUE(RunToExit(&quiet, Options(root, {"s", "d"}), kLimitMs).Succeeded());
  EXPECT_EQ(quiet.ReadStdout(), "");
}

}  // namespace
