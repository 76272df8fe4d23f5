#include "support/cm_stand_in.h"

#include <sys/stat.h>

#include <cstdlib>
#include <sstream>

#include "runtime/file_ops.h"

namespace {

std::string BuiltStandInPath() { return std::string(RAVIX_TOOLS_DIR) + "/cm-stand-in"; }

}  // namespace

bool InstallCmStandIn(const TestDeviceRoot& root) {
  const std::string target = root.PathOf(kCmBoardPath);
  root.WriteFile(kCmBoardPath, "");
  // The mode is set only after a successful copy; without the execute bits the installed file
  // could not be run.
  return CopyFile(BuiltStandInPath(), target) == kOk && chmod(target.c_str(), 0755) == 0;
}

std::vector<CmCall> ReadCmCalls(const TestDeviceRoot& root) {
  std::vector<CmCall> calls;
  std::istringstream lines(root.ReadFile(std::string(kCmBoardPath) + ".calls"));
  std::string line;
  while (std::getline(lines, line)) {
    // Splits at the first blank only: "1500 data apn internet" gives 1500 and "data apn internet".
    // A line without a blank is all time and has no arguments.
    const size_t blank = line.find(' ');
    CmCall call;
    call.monotonic_ms = strtoll(line.substr(0, blank).c_str(), nullptr, 10);
    call.arguments = blank == std::string::npos ? "" : line.substr(blank + 1);
    calls.push_back(call);
  }
  return calls;
}

std::vector<std::string> CmCallArguments(const TestDeviceRoot& root) {
  std::vector<std::string> arguments;
  for (const CmCall& call : ReadCmCalls(root)) arguments.push_back(call.arguments);
  return arguments;
}

void SetCmStatus(const TestDeviceRoot& root, int status) {
  root.WriteFile(std::string(kCmBoardPath) + ".status", std::to_string(status) + "\n");
}

void SetCmSerialNumber(const TestDeviceRoot& root, const std::string& serial_number) {
  root.WriteFile(std::string(kCmBoardPath) + ".fsn", serial_number + "\n");
}
