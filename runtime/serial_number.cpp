#include "runtime/serial_number.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>

#include "runtime/command.h"
#include "runtime/device_path.h"
#include "runtime/logger.h"

namespace {

constexpr int32_t kCmTimeoutMs = 10000;

std::string TrimmedOutput(const char* text) {
  std::string value(text);
  const char* blanks = " \t\r\n";
  const size_t first = value.find_first_not_of(blanks);
  if (first == std::string::npos) return std::string();
  return value.substr(first, value.find_last_not_of(blanks) - first + 1);
}

}  // namespace

void ReadSerialNumber(char* out, size_t capacity) {
  if (out == nullptr || capacity == 0) return;
  snprintf(out, capacity, "%s", kDefaultSerialNumber);
  char output[512];
  int32_t status = -1;
  ProgramLimits limits;
  limits.timeout_ms = kCmTimeoutMs;
  const ErrorCode result = ReadProgramOutput({MapDevicePath(kCmToolPath), "info", "fsn"}, output,
                                             sizeof(output), &status, limits);
  if (result != kOk || status != 0) {
    LogDebug("APP: [Utils] Read serial number failed. ec=%d, errno = %d",
             static_cast<int>(result != kOk ? result : kErrCannotOpen), errno);
    return;
  }
  // The first line of the output is the serial number.
  std::string serial = TrimmedOutput(output);
  serial = TrimmedOutput(serial.substr(0, serial.find('\n')).c_str());
  snprintf(out, capacity, "%s", serial.c_str());
  LogDebug("APP: [Utils] Serial number: [%s]", out);
}
