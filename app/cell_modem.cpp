/*
 * Turns the three connection operations into runs of the cm tool. Each one builds its argument
 * vector with CmCommand and hands it to RunCm, which sets the time limit and the stop request.
 * Connect and disconnect share RunConnectionStep, while setting the APN checks its value first and
 * logs the whole command.
 */
#include "app/cell_modem.h"

#include <cerrno>
#include <string>
#include <vector>

#include "runtime/command.h"
#include "runtime/device_path.h"
#include "runtime/logger.h"
#include "runtime/serial_number.h"

namespace {

bool IsApnCharacter(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '.' ||
         c == '-' || c == '_';
}

// Puts the mapped tool path in front, so {"data", "connect"} becomes the path, "data", "connect".
// The vector is taken by value, which leaves the caller's own list unchanged.
std::vector<std::string> CmCommand(std::vector<std::string> arguments) {
  arguments.insert(arguments.begin(), MapDevicePath(kCmToolPath));
  return arguments;
}

int32_t RunCm(const std::vector<std::string>& argv, const StopRequest* stop_request) {
  ProgramLimits limits;
  limits.timeout_ms = kCmRunLimitMs;
  limits.stop_request = stop_request;
  return RunProgram(argv, 1, limits);
}

// "<step> ..." before the run, "<step> failed. ec=..., errno = ..." after a failure.
int32_t RunConnectionStep(const char* step, const char* data_command,
                          const StopRequest* stop_request) {
  LogDebug("APP:  [Cell] %s ...", step);
  const int32_t status = RunCm(CmCommand({"data", data_command}), stop_request);
  if (status != 0) {
    LogDebug("APP:  [Cell] %s failed. ec=%d, errno = %d", step, static_cast<int>(status), errno);
  }
  return status;
}

}  // namespace

bool IsValidApn(const char* apn) {
  if (apn == nullptr) return false;
  // An empty text never enters the loop and is therefore accepted; one refused character, such as
  // the space in "my apn", refuses the whole text.
  for (const char* c = apn; *c != '\0'; ++c) {
    if (!IsApnCharacter(*c)) return false;
  }
  return true;
}

int32_t StopCellConnection(const StopRequest* stop_request) {
  return RunConnectionStep("Stop Connection", "disconnect", stop_request);
}

int32_t SetCellApn(const char* apn, const StopRequest* stop_request) {
  // Has to come before the vector is built: a std::string must not be constructed from a null
  // pointer, and IsValidApn refuses null.
  if (!IsValidApn(apn)) return static_cast<int32_t>(kErrBadArgument);
  const std::vector<std::string> argv = CmCommand({"data", "apn", apn});
  LogDebug("APP:  [Cell] Set new APN. CMD : [%s]", JoinArguments(argv).c_str());
  const int32_t status = RunCm(argv, stop_request);
  if (status != 0) {
    LogDebug("APP:  [Cell] Set APN failed. ec=%d, errno = %d", static_cast<int>(status), errno);
  }
  return status;
}

int32_t StartCellConnection() {
  // The null stop request keeps this run from being cut short; kCmRunLimitMs still bounds it.
  return RunConnectionStep("Start Connection", "connect", nullptr);
}
