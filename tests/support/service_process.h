// The built ravix-srv (or another program) run as a black box by a test.
//
// Start spawns the program in a process group of its own, with RAVIX_ROOT set
// to the device root, the working directory in the root, standard input from
// /dev/null, and standard output and error captured to files in the root
// ("ravix-srv-<n>.stdout.txt" / ".stderr.txt", n counting the runs in that
// root). PATH is the test's own, optionally with a directory of stand-in
// programs in front.
//
// Once the program has ended (seen by WaitForExit or Stop), whatever is left
// of its process group (children it started) is killed and the program is
// reaped. Destruction kills the whole group of a program still running, so
// nothing survives a failed test. One test thread uses an instance at a time;
// each instance runs the program at most once.
#pragma once

#include <sys/types.h>

#include <string>
#include <vector>

struct ServiceOptions {
  std::vector<std::string> arguments;    // after the program name, e.g. {"d"}
  std::vector<std::string> environment;  // extra or replacing "NAME=value" entries
  std::string path_prefix;               // directory put in front of PATH ("" none)
  std::string executable;                // "" means the built ravix-srv
};

// How the program ended, or that it had not ended yet.
struct ProcessExit {
  bool ended = false;
  int exit_code = -1;  // the exit status when it returned or called exit
  int signal = 0;      // the signal that killed it
  bool Succeeded() const { return ended && signal == 0 && exit_code == 0; }
  // "exit code 0", "killed by signal 15", "still running": for test messages.
  std::string Describe() const;
};

class ServiceProcess {
 public:
  explicit ServiceProcess(const std::string& device_root);
  ~ServiceProcess();
  ServiceProcess(const ServiceProcess&) = delete;
  ServiceProcess& operator=(const ServiceProcess&) = delete;

  // False when the program could not be started (it did not exec).
  bool Start(const ServiceOptions& options);
  pid_t pid() const { return pid_; }

  // Waits up to `timeout_ms` for the program to end.
  ProcessExit WaitForExit(int timeout_ms);
  // Sends `signal` to the program (not its group) and waits for it to end.
  ProcessExit Stop(int signal, int timeout_ms);
  // Waits until the program has a handler for `signal`: the moment from
  // which that signal asks it to stop instead of killing it.
  bool WaitUntilHandlesSignal(int signal, int timeout_ms) const;

  const std::string& stdout_path() const { return stdout_path_; }
  const std::string& stderr_path() const { return stderr_path_; }
  std::string ReadStdout() const;
  std::string ReadStderr() const;
  bool WaitForStdout(const std::string& text, int timeout_ms) const;

 private:
  bool CheckEnded();
  void EndGroupAndReap();

  std::string device_root_;
  std::string stdout_path_;
  std::string stderr_path_;
  pid_t pid_ = -1;
  bool reaped_ = false;
  ProcessExit exit_;
};

// The path of the built service executable.
const char* BuiltServicePath();

// Runs a program that ends by itself (--help, --version, "s"): Start and
// WaitForExit in one; an unstarted program reports ended = false.
ProcessExit RunToExit(ServiceProcess* process, const ServiceOptions& options, int timeout_ms);
