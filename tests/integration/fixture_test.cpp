// The test fixture itself: every end-to-end test relies on it to pass the
// device root on, to end what it started, and never to hang on a silent peer.
#include <fcntl.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cerrno>
#include <cstdlib>
#include <string>
#include <vector>

#include "runtime/device_path.h"
#include "runtime/logger.h"
#include "runtime/timer.h"
#include "support/fd_io.h"
#include "support/loopback_port.h"
#include "support/pty_pair.h"
#include "support/service_log.h"
#include "support/service_process.h"
#include "support/test_device_root.h"
#include "support/wait.h"

namespace {

// Runs the script through /bin/sh, so the started program is the shell itself; output files are
// therefore named after "sh".
ServiceOptions ShellScript(const std::string& script) {
  ServiceOptions options;
  options.executable = "/bin/sh";
  options.arguments = {"-c", script};
  return options;
}

// Gone, or a zombie nobody reaps (an orphan in a container without an init).
bool ProcessGone(pid_t pid) {
  // Signal 0 sends nothing and only tests whether the process exists. An error other than ESRCH,
  // such as EPERM, means that it is still there.
  if (kill(pid, 0) != 0) return errno == ESRCH;
  const std::string stat = ReadWholeFile("/proc/" + std::to_string(pid) + "/stat");
  // The command name stands in parentheses and may itself contain one, so the state letter is
  // looked for after the last: "42 (sleep) Z 1" matches ") Z ". Text without a parenthesis counts
  // as not gone, and a polling caller simply asks again.
  const size_t close = stat.rfind(')');
  return close != std::string::npos && stat.compare(close, 4, ") Z ") == 0;
}

// One of the two numbers applies: a normal exit has signal 0, and a program killed by a signal has
// exit code -1.
struct ExitCase {
  const char* script;
  int exit_code;
  int signal;
};

TEST(ServiceProcessTest, ReportsHowTheProgramEnded) {
  const ExitCase cases[] = {
      {"exit 0", 0, 0},
      {"exit 3", 3, 0},
      {"kill -TERM $$", -1, SIGTERM},
      {"kill -KILL $$", -1, SIGKILL},
  };
  TestDeviceRoot root(RootLayout::kBare);
  for (const ExitCase& c : cases) {
    ServiceProcess process(root.path());
    // In the scripts $$ is the shell's own process id, so the signal ends the very process being
    // watched.
    const ProcessExit exit = RunToExit(&process, ShellScript(c.script), 5000);
    EXPECT_TRUE(exit.ended) << c.script;
    EXPECT_EQ(exit.exit_code, c.exit_code) << c.script;
    EXPECT_EQ(exit.signal, c.signal) << c.script;
    EXPECT_EQ(exit.Succeeded(), c.exit_code == 0) << c.script;
  }
}

TEST(ServiceProcessTest, StartFailsForAMissingProgram) {
  TestDeviceRoot root(RootLayout::kBare);
  ServiceProcess process(root.path());
  ServiceOptions options;
  options.executable = root.path() + "/no-such-program";
  // The missing program is reported by Start itself, not later as an exit code, and there is then
  // no ended process to wait for.
  EXPECT_FALSE(process.Start(options));
  EXPECT_FALSE(process.WaitForExit(0).ended);
}

// The entries of `name` in the environment a program is started with, as
// env(1) prints them unchanged from the process's environment block.
std::vector<std::string> StartedWithEntries(const TestDeviceRoot& root, ServiceOptions options,
                                            const std::string& name) {
  options.executable = "/usr/bin/env";
  ServiceProcess process(root.path());
  std::vector<std::string> entries;
  // A failed run gives an empty list, which the callers' comparisons turn into a test failure.
  if (!RunToExit(&process, options, 5000).Succeeded()) return entries;
  const std::string text = process.ReadStdout();
  size_t start = 0;
  for (size_t end; (end = text.find('\n', start)) != std::string::npos; start = end + 1) {
    // The "=" is part of the comparison, so a longer name that starts with `name` does not match.
    if (text.compare(start, name.size() + 1, name + "=") == 0) {
      entries.push_back(text.substr(start, end - start));
    }
  }
  return entries;
}

// Looking at the printed entries shows a variable passed twice, which getenv would hide by
// returning just one of them.
TEST(ServiceProcessTest, PassesTheRootAndThePathOnceEach) {
  TestDeviceRoot root(RootLayout::kBare);
  ServiceOptions options;
  options.path_prefix = root.StandInDirectory();
  // The space and the semicolon would be split by a shell, so they show that the value arrives
  // untouched.
  options.environment = {"EXTRA=a b;c"};
  EXPECT_EQ(StartedWithEntries(root, options, "RAVIX_ROOT"),
            std::vector<std::string>{"RAVIX_ROOT=" + root.path()});
  const std::vector<std::string> path = StartedWithEntries(root, options, "PATH");
  ASSERT_EQ(path.size(), 1u);
  const std::string stand_ins_first = "PATH=" + root.StandInDirectory() + ":";
  EXPECT_EQ(path[0].compare(0, stand_ins_first.size(), stand_ins_first), 0) << path[0];
  EXPECT_EQ(StartedWithEntries(root, options, "EXTRA"), std::vector<std::string>{"EXTRA=a b;c"});
  // A test that wants another root says so, and that is the only one passed.
  options.environment = {"RAVIX_ROOT=/elsewhere"};
  EXPECT_EQ(StartedWithEntries(root, options, "RAVIX_ROOT"),
            std::vector<std::string>{"RAVIX_ROOT=/elsewhere"});
}

TEST(ServiceProcessTest, RunsInTheRootFindsStandInsAndCapturesBothOutputs) {
  TestDeviceRoot root(RootLayout::kBare);
  root.WriteStandInProgram("stand-in-probe", "echo found");
  ServiceProcess process(root.path());
  ServiceOptions options = ShellScript("pwd; stand-in-probe; echo oops >&2");
  options.path_prefix = root.StandInDirectory();
  ASSERT_TRUE(RunToExit(&process, options, 5000).Succeeded());
  EXPECT_EQ(process.ReadStdout(), root.path() + "\nfound\n");
  EXPECT_EQ(process.ReadStderr(), "oops\n");
  EXPECT_EQ(process.stdout_path(), root.path() + "/sh-1.stdout.txt");
}

TEST(ServiceProcessTest, EachRunInARootGetsItsOwnOutputFiles) {
  TestDeviceRoot root(RootLayout::kBare);
  ServiceProcess first(root.path());
  ServiceProcess second(root.path());
  ASSERT_TRUE(RunToExit(&first, ShellScript("echo one"), 5000).Succeeded());
  ASSERT_TRUE(RunToExit(&second, ShellScript("echo two"), 5000).Succeeded());
  // Both outputs are read only after the second run, so a shared file would show up as a wrong
  // first text.
  EXPECT_EQ(first.ReadStdout(), "one\n");
  EXPECT_EQ(second.ReadStdout(), "two\n");
}

struct LeftoverCase {
  const char* name;
  const char* script;  // leaves a "sleep 30" child behind in its group
  // Chooses both how long the test waits and whether that wait should see an end.
  bool ends_by_itself;
};

TEST(ServiceProcessTest, NothingOfTheProcessGroupSurvives) {
  const LeftoverCase cases[] = {
      {"destroyed while running", "sleep 30 & echo $! > child.pid; wait", false},
      {"ended with a child left", "sleep 30 & echo $! > child.pid", true},
  };
  for (const LeftoverCase& c : cases) {
    TestDeviceRoot root(RootLayout::kBare);
    pid_t child = 0;
    {
      // The inner scope destroys the process object before the child is looked for, since that
      // destruction has to end whatever is left of the group. The root outlives it.
      ServiceProcess process(root.path());
      ASSERT_TRUE(process.Start(ShellScript(c.script))) << c.name;
      // Waiting for the newline makes sure that the whole process id is in the file before it is
      // parsed.
      ASSERT_TRUE(WaitForFileText(root.path() + "/child.pid", "\n", 5000)) << c.name;
      child = static_cast<pid_t>(atoi(root.ReadFile("/child.pid").c_str()));
      ASSERT_GT(child, 0) << c.name;
      const int64_t start = MonotonicMs();
      // The running shell is given 100 ms, which must pass in full without an end; the other shell
      // ends on its own well within its limit.
      const ProcessExit exit = process.WaitForExit(c.ends_by_itself ? 5000 : 100);
      EXPECT_EQ(exit.ended, c.ends_by_itself) << c.name;
      if (!c.ends_by_itself) {
        EXPECT_GE(MonotonicMs() - start, 100) << c.name;
      }
    }
    EXPECT_TRUE(WaitUntil([&] { return ProcessGone(child); }, 5000)) << c.name;
  }
}

TEST(ServiceProcessTest, KnowsWhenTheProgramCatchesTheStopSignal) {
  TestDeviceRoot root(RootLayout::kBare);
  ServiceProcess catcher(root.path());
  // The shell runs a trap only after its foreground command returns, so the short sleeps let it
  // react to the signal quickly.
  ASSERT_TRUE(catcher.Start(ShellScript("trap 'exit 7' TERM; while :; do sleep 0.02; done")));
  // Without this wait the signal could arrive before the trap is set and kill the shell, giving a
  // signal instead of exit code 7.
  ASSERT_TRUE(catcher.WaitUntilHandlesSignal(SIGTERM, 5000));
  const ProcessExit exit = catcher.Stop(SIGTERM, 5000);
  EXPECT_TRUE(exit.ended && exit.exit_code == 7) << exit.Describe();

  ServiceProcess sleeper(root.path());
  // With exec, sleep takes the place of the shell and keeps the default action for SIGTERM, so it
  // never counts as handling it and the signal ends it.
  ASSERT_TRUE(sleeper.Start(ShellScript("exec sleep 30")));
  EXPECT_FALSE(sleeper.WaitUntilHandlesSignal(SIGTERM, 100));
  EXPECT_EQ(sleeper.Stop(SIGTERM, 5000).signal, SIGTERM);
  EXPECT_FALSE(sleeper.WaitUntilHandlesSignal(SIGTERM, 5000));  // ended: no wait

  // A blocked signal is only held back: once unblocked, it kills a program
  // that installed no handler (the C library blocks every signal for a moment
  // while it creates a thread, before the service has installed its own).
  ServiceProcess blocker(root.path());
  ServiceOptions blocking;
  blocking.executable = "/usr/bin/python3";
  blocking.arguments = {"-c",
                        "import signal, time\n"
                        "signal.pthread_sigmask(signal.SIG_BLOCK, {signal.SIGTERM})\n"
                        "open('blocking', 'w').close()\n"
                        "time.sleep(30)\n"};
  ASSERT_TRUE(blocker.Start(blocking));
  // The script creates this file after blocking the signal. Checking earlier could pass merely
  // because the signal was not blocked yet.
  ASSERT_TRUE(WaitUntil([&] { return root.Exists("/blocking"); }, 5000));
  EXPECT_FALSE(blocker.WaitUntilHandlesSignal(SIGTERM, 100));
}

TEST(PtyPairTest, LinkedDevicePassesBinaryBytesUnchangedWithoutEcho) {
  TestDeviceRoot root;
  PtyPair pty;
  ASSERT_TRUE(pty.ok());
  ASSERT_TRUE(root.LinkDevice("/dev/ttyHS0", pty.slave_path()));
  // O_NOCTTY keeps the pseudo-terminal from becoming the controlling terminal of the test process.
  const int port = open(root.PathOf("/dev/ttyHS0").c_str(), O_RDWR | O_NOCTTY | O_CLOEXEC);
  ASSERT_GE(port, 0);
  // The length is given because the leading zero byte would otherwise end the string. Among the
  // bytes are line ends and control characters that a terminal in its usual mode translates or
  // acts on, so an unchanged frame proves that the line is raw.
  const std::string frame("\x00\x01\r\n\x11\x13\x7f\x03\x1a\x04\xff", 11);
  ASSERT_TRUE(WriteAllBytes(port, frame));
  EXPECT_EQ(pty.Receive(frame.size(), 2000), frame);
  ASSERT_TRUE(pty.Send(frame));
  EXPECT_EQ(ReadWithDeadline(port, frame.size(), 2000), frame);
  EXPECT_EQ(pty.Receive(1, 50), "");  // nothing echoed back to the sender
  close(port);
  // Closing the port must not break the other side: a later Send still succeeds.
  EXPECT_TRUE(pty.Send("after the port closed"));
}

TEST(FdIoTest, ReadsReturnWhatArrivedByTheDeadline) {
  int pair[2];
  ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, pair), 0);
  ASSERT_TRUE(WriteAllBytes(pair[1], "abc"));
  int64_t start = MonotonicMs();
  // Ten bytes are asked for and three arrive, so the read lasts until the 100 ms deadline and then
  // returns those three.
  EXPECT_EQ(ReadWithDeadline(pair[0], 10, 100), "abc");
  EXPECT_GE(MonotonicMs() - start, 100);
  EXPECT_LT(MonotonicMs() - start, 2000);

  ASSERT_TRUE(WriteAllBytes(pair[1], "frame"));
  // The length of the frame is not given: the read returns what came in.
  EXPECT_EQ(ReadBurst(pair[0], 1000, 30), "frame");
  start = MonotonicMs();
  // With nothing arriving, the full 50 ms pass and the result is empty.
  EXPECT_EQ(ReadBurst(pair[0], 50, 30), "");
  EXPECT_GE(MonotonicMs() - start, 50);

  close(pair[1]);
  EXPECT_EQ(ReadWithDeadline(pair[0], 10, 5000), "");  // closed peer: no wait
  close(pair[0]);
}

TEST(ServiceLogTest, ReadsWhatTheLoggerWrites) {
  TestDeviceRoot root;
  Logger log;
  // The logger must write where the root's ReadLog looks, or the parsed list below stays empty.
  log.SetLogDirectory(root.PathOf("/home/root/ravix/logs").c_str());
  log.SetFileLogging(1);
  log.SetLevel(Logger::kLevelDebug);
  log.LogAlways(" ");
  log.LogError("broken %s", "pipe");
  log.LogWarning("careful");
  log.LogDebug("APP: Log Leevl : DEBUG");
  const unsigned char bytes[] = {0x01, 0xab};
  log.LogHexDump("CMD BUFFER", bytes, 2);

  struct Expected {
    const char* tag;
    const char* message;
  } expected[] = {
      {"", " "},
      {"[ERROR]", "broken pipe"},
      {"[WARNING]", "careful"},
      {"", "APP: Log Leevl : DEBUG"},
      {"", "CMD BUFFER - 01 ab "},
  };
  const std::vector<LogLine> lines = ParseLogText(root.ReadLog());
  // The sizes must agree before the loop, which indexes `expected` by the number of parsed lines.
  ASSERT_EQ(lines.size(), sizeof(expected) / sizeof(expected[0])) << root.ReadLog();
  for (size_t i = 0; i < lines.size(); ++i) {
    EXPECT_EQ(lines[i].tag, expected[i].tag) << i;
    EXPECT_EQ(lines[i].message, expected[i].message) << i;
  }
  EXPECT_TRUE(root.WaitForLogLine("careful", 0));
  EXPECT_FALSE(root.WaitForLogLine("absent", 50));
}

TEST(ServiceLogTest, IgnoresLinesThatAreNotComplete) {
  TestDeviceRoot root;
  root.WriteFile(board::kLogFile,
                 "2024/07/02 16:13:22.001 :  done\n"
                 "not a log line\n"
                 "2024/07/02 16:13:22.002 :  half");
  // The second line has no time stamp and the third no newline at its end, so only the first
  // counts.
  EXPECT_EQ(root.LogMessages(), std::vector<std::string>{"done"});
  // A limit of 0 still looks at the log once, so a line already there is found.
  EXPECT_TRUE(root.WaitForLogLine("done", 0));
  EXPECT_FALSE(root.WaitForLogLine("half", 0));
}

TEST(LoopbackPortTest, FreePortAcceptsOnceSomethingListens) {
  const uint16_t port = FindFreeLoopbackPort();
  ASSERT_NE(port, 0);
  // The port is only found, not held open: nothing listens on it yet, and the bind below can still
  // take it.
  EXPECT_FALSE(WaitForLoopbackListener(port, 50));
  const int listener = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  struct sockaddr_in address = {};
  address.sin_family = AF_INET;
  address.sin_port = htons(port);
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  ASSERT_EQ(bind(listener, reinterpret_cast<struct sockaddr*>(&address), sizeof(address)), 0);
  ASSERT_EQ(listen(listener, 4), 0);
  EXPECT_TRUE(WaitForLoopbackListener(port, 2000));
  // No accept is needed: the kernel completes connections up to the backlog of 4, which has room
  // for the listener check and this one.
  const int connection = ConnectToLoopback(port, 2000);
  EXPECT_GE(connection, 0);
  close(connection);
  close(listener);
}

TEST(TestDeviceRootTest, ListsOnlyThePlainDataFilesInOrder) {
  TestDeviceRoot root;
  // The files are written out of order so that the sorted list is not just the order of creation,
  // and the one in the subdirectory must be left out.
  root.WriteFile("/home/root/ravix/data/b.dat", "B");
  root.WriteFile("/home/root/ravix/data/a.dat", "A");
  root.WriteFile("/home/root/ravix/data/archive/c.dat", "C");
  EXPECT_EQ(root.ListDataFiles(), (std::vector<std::string>{"a.dat", "b.dat"}));
  EXPECT_EQ(root.ReadDataFile("b.dat"), "B");
}

TEST(TestDeviceRootTest, ActivateMapsBoardPathsUntilDestroyed) {
  // The earlier root is remembered instead of assumed, because the mapping is shared by the whole
  // process and has to be restored for the tests that follow.
  const std::string before = DeviceRoot();
  {
    TestDeviceRoot root;
    root.Activate();
    EXPECT_EQ(MapDevicePath(board::kSupplyVoltageFile), root.PathOf(board::kSupplyVoltageFile));
    // The test writes no such file itself: the default layout of the root already contains it.
    EXPECT_EQ(ReadWholeFile(MapDevicePath(board::kSerialModeFile)), "RS485\n");
  }
  EXPECT_EQ(DeviceRoot(), before);
}

}  // namespace
