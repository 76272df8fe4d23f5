// A helper program of the tests (the scripted fake slave, the libmodbus
// peers) run as a child process whose standard output a test reads line by
// line.
//
// The tools announce themselves with a "ready ..." line and report what they
// do one line at a time, flushed at once, so a test waits for exactly the
// line it needs instead of sleeping. Every wait has a limit and gives "" when
// it passes, so a silent tool fails an assertion instead of hanging the test.
// Destruction ends the program (SIGTERM) and reaps it. One test thread uses
// an instance at a time.
#pragma once

#include <sys/types.h>

#include <string>
#include <vector>

// RAVIX_TOOLS_DIR/<name>: a tool built beside the tests.
std::string ToolPath(const std::string& name);

class ToolProcess {
 public:
  // Starts the program (a path) with the arguments, standard output to a pipe.
  ToolProcess(const std::string& program, const std::vector<std::string>& arguments);
  ~ToolProcess();
  ToolProcess(const ToolProcess&) = delete;
  ToolProcess& operator=(const ToolProcess&) = delete;

  bool started() const { return pid_ > 0; }

  // The next line of output without its line feed; "" when none is complete
  // within the limit or the program closed its output.
  std::string NextLine(int timeout_ms = 3000);
  // Skips lines until one starts with `prefix`; returns the rest of that
  // line, or "" when none came within the limit.
  std::string WaitForLine(const std::string& prefix, int timeout_ms = 3000);

 private:
  pid_t pid_ = -1;
  int output_ = -1;
  std::string pending_;
  bool output_closed_ = false;
};
