/*
 * Obtains the serial number by running an external tool and keeping the first line of its output,
 * with a built-in default for failures.
 */
#include "runtime/serial_number.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>

#include "runtime/command.h"
#include "runtime/device_path.h"
#include "runtime/logger.h"
#include "runtime/text.h"

namespace {

constexpr int32_t kCmTimeoutMs = 10000;

}  // namespace

void ReadSerialNumber(char* out, size_t capacity) {
  if (out == nullptr || capacity == 0) return;
  // The default is written first, so the failure return below needs no further copy.
  snprintf(out, capacity, "%s", kDefaultSerialNumber);
  char output[512];
  int32_t status = -1;
  ProgramLimits limits;
  limits.timeout_ms = kCmTimeoutMs;
  const ErrorCode result = ReadProgramOutput({MapDevicePath(kCmToolPath), "info", "fsn"}, output,
                                             sizeof(output), &status, limits);
  // A tool that ran but ended with a non-zero status also fails; result is kOk then, so
  // kErrCannotOpen is logged in its place.
  if (result != kOk || status != 0) {
    LogDebug("APP: [Utils] Read serial number failed. ec=%d, errno = %d",
             static_cast<int>(result != kOk ? result : kErrCannotOpen), errno);
    return;
  }
  // The first line of the output is the serial number.
  std::string serial = Trimmed(output);
  // Without a newline, find gives npos and substr keeps the whole text.
  serial = Trimmed(serial.substr(0, serial.find('\n')));
  snprintf(out, capacity, "%s", serial.c_str());
  LogDebug("APP: [Utils] Serial number: [%s]", out);
}
