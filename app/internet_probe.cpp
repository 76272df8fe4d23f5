/*
 * Probes hosts one after another: VerifyInternet hands each to VerifyUrl, which runs curl and
 * passes the captured text to HoldsAcceptedStatusLine. The first success ends the walk. The stop
 * request travels down the same path, so it reaches both the loop over the hosts and the running
 * program.
 */
#include "app/internet_probe.h"

#include <cerrno>
#include <cstring>

#include "app/task_pause.h"
#include "runtime/command.h"
#include "runtime/logger.h"

namespace {

// Checked in this order; "HTTP/1.1 404", "HTTP/2 200" and "HTTP/1.0 200" do not count.
constexpr const char* kAcceptedStatusLines[] = {"HTTP/1.1 301", "HTTP/1.1 302", "HTTP/1.1 200"};

}  // namespace

bool HoldsAcceptedStatusLine(const char* output) {
  if (output == nullptr) return false;
  for (const char* accepted : kAcceptedStatusLines) {
    // The match may sit anywhere in the text, so a "HTTP/1.1 200" that follows another status line
    // still counts.
    if (strstr(output, accepted) != nullptr) return true;
  }
  return false;
}

ErrorCode VerifyUrl(const std::string& host, const StopRequest* stop_request) {
  const std::vector<std::string> argv = {"curl", "-I", "--connect-timeout", "5", host};
  LogDebug("APP:  [Cell] Verify url with command [%s]", JoinArguments(argv).c_str());
  char output[kProbeOutputCapacity];
  ProgramLimits limits;
  limits.timeout_ms = kProbeRunLimitMs;
  limits.stop_request = stop_request;
  const ErrorCode result = ReadProgramOutput(argv, output, sizeof(output), nullptr, limits);
  if (result != kOk) {
    LogDebug("APP:  [Cell] Verify url command failed. ec=%d, errno=%d", static_cast<int>(result),
             errno);
    return result;
  }
  LogDebug("APP:  [Cell] Output [%s]", output);
  return HoldsAcceptedStatusLine(output) ? kOk : kErrProbeFailed;
}

int VerifyInternet(const std::vector<std::string>& hosts, const StopRequest* stop_request) {
  for (const std::string& host : hosts) {
    if (StopIsRequested(stop_request)) return 0;
    // Any failure, even curl not starting, just moves on to the next host.
    if (VerifyUrl(host, stop_request) == kOk) return 1;
  }
  return 0;
}
