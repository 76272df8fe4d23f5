/*
 * Finds the serial port, sets its electrical mode through sysfs files and provides the lock that
 * serialises use of the port. InitSerialAccess has to run first: it creates the mutex, picks the
 * port and then applies the mode, and until the mutex exists locking and unlocking return
 * kErrNoSerialLock. Detection leaves the port name and the mapped device path behind for the mode
 * setup and the presence check.
 */
#include "tags/serial_bus.h"

#include <unistd.h>

#include <cstdio>
#include <cstring>

#include "app/statistics.h"
#include "runtime/device_path.h"
#include "runtime/file_ops.h"
#include "runtime/logger.h"

namespace {

const char* const kCandidatePorts[] = {"/dev/ttyUSB0", "/dev/ttyHS0", "/dev/ttyMSM0"};
const char kUsbAdapterPort[] = "/dev/ttyUSB0";
const char kUartModeFile[] = "/sys/devices/platform/78b0000.serial/rs_mode";
const char kTerminationFile[] = "/sys/devices/platform/78b0000.serial/rs485_term";
constexpr size_t kSysfsLineCapacity = 256;

bool PathExists(const std::string& path) {
  return !path.empty() && access(path.c_str(), F_OK) == 0;
}

void SetPortState(uint32_t state) { GetStatistics().serial_port_state.store(state); }

}  // namespace

SerialBus::~SerialBus() {
  // The exchange clears the flag as it reads it, so the mutex is destroyed only if it was created,
  // and once.
  if (lock_ready_.exchange(false)) pthread_mutex_destroy(&access_lock_);
}

void SerialBus::InitSerialAccess(const UartModeSettings& mode) {
  // A repeated call keeps the existing mutex, which another thread may be holding, and only
  // repeats the detection and mode setup.
  if (!IsLockReady()) {
    if (pthread_mutex_init(&access_lock_, nullptr) != 0) {
      LogError("SP : Failed to INIT lock mutex.\n");
    } else {
      // Set after the mutex is initialised, with release order, so a thread that reads the flag
      // with acquire order sees a finished mutex.
      lock_ready_.store(true, std::memory_order_release);
    }
  }
  DetectSerialPort();
  ConfigureUartMode(mode);
}

void SerialBus::DetectSerialPort() {
  port_name_.clear();
  device_path_.clear();
  // The first existing path wins, so a plugged-in USB adapter is preferred to the built-in ports.
  for (const char* candidate : kCandidatePorts) {
    const std::string mapped = MapDevicePath(candidate);
    if (PathExists(mapped)) {
      // The unmapped name is kept beside the mapped path because ConfigureUartMode compares it
      // with kUsbAdapterPort.
      port_name_ = candidate;
      device_path_ = mapped;
      break;
    }
  }
  if (port_name_.empty()) {
    LogError("SP : Cannot detect USART port on DE30 board.");
    SetPortState(Statistics::kPortMissing);
  }
  LogAlways("SP : Set serial port name to '%s'.", port_name_.c_str());
}

ErrorCode SerialBus::ConfigureUartMode(const UartModeSettings& mode) {
  // The mode files belong to the platform UART, so a USB adapter needs no setup and this counts as
  // success.
  if (port_name_ == kUsbAdapterPort) return kOk;
  SerialAccessGuard guard(this);
  if (guard.Result() != kOk) return guard.Result();
  LogDebug("SP : Configure UART device");
  ApplyUartMode(mode.uart_mode);
  ApplyTermination(mode.enable_termination);
  return kOk;
}

void SerialBus::ApplyUartMode(int32_t wanted) {
  LogDebug("SP : Read current UART mode ...");
  char text[kSysfsLineCapacity];
  const int read_result = ReadFirstLine(MapDevicePath(kUartModeFile), text, sizeof(text));
  if (read_result != 0) {
    LogError("SP : Read current UART mode failed. ec = %d", read_result);
    // An unreadable mode is taken as RS232: a wanted mode of 1 is then still written, while 0
    // counts as already set.
    snprintf(text, sizeof(text), "%s", "RS232");
  }
  LogDebug("SP : Current UART mode: %s", text);
  const int32_t current = strstr(text, "RS485") != nullptr ? 1 : 0;
  LogDebug("SP : UART mode: %d -> %d", current, wanted);
  if (current == wanted) return;
  LogDebug("SP : Set new UART mode: %d", wanted);
  const int write_result = WriteTextFile(MapDevicePath(kUartModeFile), wanted == 1 ? "1" : "0");
  if (write_result != 0) LogError("SP : Set UART mode failed. ec = %d", write_result);
}

void SerialBus::ApplyTermination(int32_t wanted) {
  LogDebug("SP : Read current Termination Resister mode ...");
  char text[kSysfsLineCapacity];
  const int read_result = ReadFirstLine(MapDevicePath(kTerminationFile), text, sizeof(text));
  if (read_result != 0) {
    LogError("SP : Read current Termination Resister state failed. ec = %d", read_result);
    snprintf(text, sizeof(text), "%s", "DISABLED");
  }
  LogDebug("SP : Current Termination Resister state: %s", text);
  // "DISABLED" does not contain "ENABLED", so this plain search tells the two states apart.
  const int32_t current = strstr(text, "ENABLED") != nullptr ? 1 : 0;
  LogDebug("SP : TERM stat: %d -> %d", current, wanted);
  if (current == wanted) return;
  LogDebug("SP : Set new Termination Resister state: %d", wanted);
  const int write_result = WriteTextFile(MapDevicePath(kTerminationFile), wanted == 1 ? "1" : "0");
  if (write_result != 0) {
    LogError("SP : Set Termination Resister state failed. ec = %d", write_result);
  }
}

ErrorCode SerialBus::LockSerialAccess() {
  if (!IsLockReady()) return kErrNoSerialLock;
  const int result = pthread_mutex_lock(&access_lock_);
  if (result != 0) {
    LogError("SP : Failed to LOCK access mutex.");
    // The pthread error number is passed on unchanged as the ErrorCode.
    return static_cast<ErrorCode>(result);
  }
  return kOk;
}

ErrorCode SerialBus::UnlockSerialAccess() {
  if (!IsLockReady()) return kErrNoSerialLock;
  const int result = pthread_mutex_unlock(&access_lock_);
  if (result != 0) {
    LogError("SP : Failed to UNLOCK access mutex.\n");
    return static_cast<ErrorCode>(result);
  }
  return kOk;
}

int SerialBus::CheckSerialPortPresent() {
  // An empty device_path_, left when detection found nothing, also counts as missing.
  if (PathExists(device_path_)) return 1;
  SetPortState(Statistics::kPortMissing);
  // The open port is closed once its device node is gone, so the old descriptor is not used
  // further.
  if (port_.IsOpen()) {
    LogDebug("Serial Port Missing. Close opened port.");
    port_.Close();
  }
  return 0;
}
