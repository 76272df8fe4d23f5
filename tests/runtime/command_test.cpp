/*
 * Checks running commands through a shell string and running programs from an argument list. Both
 * report the raw wait status, so exit code 1 appears as 256, and both take a number of attempts.
 * The argument form is also checked for passing text through unexpanded and for ending programs
 * that exceed their limits.
 */
#include "runtime/command.h"

#include <unistd.h>

#include <gtest/gtest.h>

#include "runtime/timer.h"
#include "support/active_root_test.h"
#include "support/temp_dir.h"

namespace {

using CommandLogTest = ActiveRootTest;

TEST_F(CommandLogTest, ExecuteCommandRetriesAndReturnsRawStatus) {
  const int64_t start = MonotonicMs();
  EXPECT_EQ(ExecuteCommand("exit 1", 3), 256);
  // Three failed attempts must take at least 750 ms, so they cannot follow each other without a
  // pause.
  EXPECT_GE(MonotonicMs() - start, 750);
  const std::string log = root_.ReadLog();
  int failures = 0;
  for (size_t at = log.find("[ERROR] Command [exit 1] failed. ec = 256"); at != std::string::npos;
       at = log.find("[ERROR] Command [exit 1] failed. ec = 256", at + 1)) {
    ++failures;
  }
  EXPECT_EQ(failures, 3) << log;
  EXPECT_EQ(ExecuteCommand("true", 3), 0);
  // With zero attempts the result is 0, even for a command that would fail.
  EXPECT_EQ(ExecuteCommand("exit 1", 0), 0);
  EXPECT_EQ(ExecuteCommand(nullptr, 1), static_cast<int32_t>(kErrMissingArgument));
}

TEST(CommandTest, ReadCommandOutputKeepsWhatFits) {
  char buffer[16];
  // Prints 100 zeros; 15 fit beside the terminator, and the cut output still counts as success.
  ASSERT_EQ(ReadCommandOutput("printf '%0100d' 0", buffer, sizeof(buffer)), kOk);
  EXPECT_EQ(std::string(buffer), std::string(15, '0'));
}

TEST(CommandTest, RunProgramPassesValuesAsSingleArguments) {
  TempDir dir;
  const std::string marker = dir.path() + "/P";
  // A shell that interpreted the arguments would create P in the current directory, so that must
  // be the one checked below.
  ASSERT_EQ(chdir(dir.path().c_str()), 0);
  char output[256];
  int32_t status = -1;
  ASSERT_EQ(ReadProgramOutput({"printf", "[%s]", "x; touch P"}, output, sizeof(output), &status),
            kOk);
  EXPECT_EQ(status, 0);
  EXPECT_STREQ(output, "[x; touch P]");
  EXPECT_EQ(RunProgram({"echo", "x; touch P", "$(touch P)"}, 1), 0);
  EXPECT_FALSE(dir.Exists("P"));
  ASSERT_EQ(chdir("/"), 0);
}

TEST(CommandTest, RunProgramStatusesMatchTheShellForm) {
  EXPECT_EQ(RunProgram({"false"}, 2), 256);
  // A program that cannot be started gives -1, which no normal exit status equals.
  EXPECT_EQ(RunProgram({"/nonexistent/program"}, 1), -1);
  char output[8];
  EXPECT_EQ(ReadProgramOutput({"/nonexistent/program"}, output, sizeof(output)), kErrCannotOpen);
}

TEST(CommandTest, LimitsEndAHangingProgram) {
  ProgramLimits limits;
  limits.timeout_ms = 200;
  const int64_t start = MonotonicMs();
  char output[8];
  int32_t status = 0;
  // The read itself succeeds although the program was ended; only the status of -1 tells the
  // caller.
  EXPECT_EQ(ReadProgramOutput({"sleep", "30"}, output, sizeof(output), &status, limits), kOk);
  EXPECT_EQ(status, -1);
  EXPECT_EQ(RunProgram({"sleep", "30"}, 3, limits), -1);
  // The flag is set before the start, so the program must end early without a timeout given here.
  // The limits hold only a pointer, so the flag has to outlive the call.
  std::atomic<uint8_t> stop{1};
  ProgramLimits stopped;
  stopped.stop_request = &stop;
  EXPECT_EQ(RunProgram({"sleep", "30"}, 1, stopped), -1);
  EXPECT_LT(MonotonicMs() - start, 2000);
}

}  // namespace
