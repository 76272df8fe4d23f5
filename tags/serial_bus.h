// The board's RS-485 bus: which device file it is, the serial hardware's
// mode (RS-232 or RS-485) and termination resistor, and the access lock that
// every user of the bus holds for a whole request and its answer.
//
// The Modbus RTU master driver owns one SerialBus. Start-up calls
// InitSerialAccess once; the configuration protocol calls ConfigureUartMode
// again after it changed the mode settings. The port name is chosen at
// start-up, read-only afterwards; every board path goes through
// MapDevicePath.
//
// The serial port state that the register table, the status command and the
// push report is kept in one place, Statistics::serial_port_state
// (app/statistics.h): the detection and the presence check set "missing"
// there, the driver sets "not opened" and "open".
//
// Threads: LockSerialAccess/UnlockSerialAccess (or SerialAccessGuard) from
// any thread. The lock is not recursive: ConfigureUartMode takes it itself
// and must not be called by a thread that holds it. Port() and
// CheckSerialPortPresent only while holding the lock. IsLockReady may be
// read from any thread.
#pragma once

#include <pthread.h>

#include <atomic>
#include <cstdint>
#include <string>

#include "runtime/error_codes.h"
#include "tags/serial_port.h"

// How the serial hardware is to be set (UART_MODE, ENABLE_TERMINATION).
struct UartModeSettings {
  int32_t uart_mode = 0;           // 1 RS-485, 0 RS-232
  int32_t enable_termination = 0;  // 1 termination resistor on
};

class SerialBus {
 public:
  SerialBus() = default;
  ~SerialBus();
  SerialBus(const SerialBus&) = delete;
  SerialBus& operator=(const SerialBus&) = delete;

  // Initialises the access lock, detects the port and configures the mode.
  void InitSerialAccess(const UartModeSettings& mode);
  // The first present of "/dev/ttyUSB0", "/dev/ttyHS0", "/dev/ttyMSM0".
  void DetectSerialPort();
  // Brings "rs_mode" and "rs485_term" in line with the settings, under the
  // access lock; a USB adapter has neither. 930 (or the lock's failure) when
  // the lock cannot be taken; a failed sysfs read or write is logged.
  ErrorCode ConfigureUartMode(const UartModeSettings& mode);

  // 930 when the lock was never initialised, else the mutex's failure code.
  ErrorCode LockSerialAccess();
  ErrorCode UnlockSerialAccess();

  // 1 when the port's device file exists. Otherwise 0: the state becomes
  // "missing" and an open line is closed, so that an unplugged adapter is
  // reopened once it is back.
  int CheckSerialPortPresent();

  // Board path of the port ("" when none was found), and the same path
  // below the device root, for opening it.
  const std::string& PortName() const { return port_name_; }
  const std::string& DevicePath() const { return device_path_; }
  SerialPort& Port() { return port_; }

  bool IsLockReady() const { return lock_ready_.load(std::memory_order_acquire); }

 private:
  void ApplyUartMode(int32_t wanted);
  void ApplyTermination(int32_t wanted);

  std::atomic<bool> lock_ready_{false};
  std::string port_name_;
  std::string device_path_;
  SerialPort port_;
  pthread_mutex_t access_lock_{};
};

// Holds the bus access lock for a scope. Check Result(): the lock is held
// (and released at the end of the scope) only when it is 0.
class SerialAccessGuard {
 public:
  explicit SerialAccessGuard(SerialBus* bus) : bus_(bus), result_(bus->LockSerialAccess()) {}
  ~SerialAccessGuard() {
    if (result_ == kOk) bus_->UnlockSerialAccess();
  }
  SerialAccessGuard(const SerialAccessGuard&) = delete;
  SerialAccessGuard& operator=(const SerialAccessGuard&) = delete;

  ErrorCode Result() const { return result_; }

 private:
  SerialBus* bus_;
  ErrorCode result_;
};
