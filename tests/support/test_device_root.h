// A temporary directory standing for the board's "/", for tests that run the
// service (RAVIX_ROOT) or call its modules in-process (Activate).
//
// All paths taken here are board paths, absolute as on the board
// ("/home/root/ravix/cfg/app_cfg.txt", "/sys/class/gpio/gpio57/value"); they
// are resolved below path(). The board layout creates the service's
// directory tree and plain files in place of the sysfs files it reads and
// writes, holding the values of an idle board: every digital input off, the
// output off, the serial port in RS-485 mode without termination. A bare root
// is an empty directory (a board before the first start).
//
// Beside the root, outside it, is a directory for stand-in programs that
// tests put first on the service's PATH. It starts with a "curl" that fails
// as without a network (status 6), so that the service's Internet probe never
// leaves the machine; a test replaces it with WriteStandInProgram. Everything is removed when the
// object is destroyed. One test thread uses an instance at a time.
#pragma once

#include <string>
#include <vector>

#include "support/temp_dir.h"

namespace board {

constexpr char kRavixDirectory[] = "/home/root/ravix";
constexpr char kConfigDirectory[] = "/home/root/ravix/cfg";
constexpr char kDataDirectory[] = "/home/root/ravix/data";
constexpr char kLogFile[] = "/home/root/ravix/logs/ravix-log-01.txt";
constexpr char kAnalogInputFile[] = "/sys/bus/iio/devices/iio:device0/in_voltage19_input";
constexpr char kSupplyVoltageFile[] = "/sys/class/main/cortex/supply_voltage";
constexpr char kSerialModeFile[] = "/sys/devices/platform/78b0000.serial/rs_mode";
constexpr char kSerialTerminationFile[] = "/sys/devices/platform/78b0000.serial/rs485_term";

constexpr int kDigitalOutputGpio = 56;
constexpr int kDigitalInputGpios[] = {2, 21, 22};
constexpr int kInputPullUpGpios[] = {57, 53, 54};
constexpr int kGpio7 = 7;  // read as discrete input 10004

// "/sys/class/gpio/gpio<number>/value".
std::string GpioValueFile(int number);

}  // namespace board

enum class RootLayout { kBoard, kBare };

class TestDeviceRoot {
 public:
  explicit TestDeviceRoot(RootLayout layout = RootLayout::kBoard);
  ~TestDeviceRoot();
  TestDeviceRoot(const TestDeviceRoot&) = delete;
  TestDeviceRoot& operator=(const TestDeviceRoot&) = delete;

  // The directory that stands for "/" (the value of RAVIX_ROOT).
  const std::string& path() const { return root_; }
  // The host path of a board path: path() + board_path.
  std::string PathOf(const std::string& board_path) const;

  // Files by board path; writing creates the parent directories.
  void WriteFile(const std::string& board_path, const std::string& contents) const;
  std::string ReadFile(const std::string& board_path) const;
  bool Exists(const std::string& board_path) const;
  // A file with mode 0755 (a stand-in for a board tool at a fixed path).
  void WriteExecutable(const std::string& board_path, const std::string& contents) const;

  // Configuration files by name, in "/home/root/ravix/cfg".
  void WriteConfig(const std::string& name, const std::string& contents) const;
  std::string ReadConfig(const std::string& name) const;

  // The sysfs stand-ins with the values of an idle board (done by kBoard).
  void WriteBoardFiles() const;
  // Writes "<value>\n" to a GPIO value file ('0' or '1').
  void SetGpio(int number, char value) const;

  // Makes board_path (for example "/dev/ttyHS0") a symbolic link to target
  // (for example PtyPair::slave_path()), replacing what was there.
  bool LinkDevice(const std::string& board_path, const std::string& target) const;

  // Writes an executable "#!/bin/sh" script named `name` with the given body
  // into StandInDirectory(), the directory a test puts first on the PATH.
  void WriteStandInProgram(const std::string& name, const std::string& script_body) const;
  const std::string& StandInDirectory() const { return stand_ins_; }

  // The current log file ("ravix-log-01.txt"), whole or as messages.
  std::string LogFilePath() const { return PathOf(board::kLogFile); }
  std::string ReadLog() const;
  std::vector<std::string> LogMessages() const;
  // Waits until a complete line of the current log file contains `text`.
  bool WaitForLogLine(const std::string& text, int timeout_ms) const;

  // Names of the plain files in "/home/root/ravix/data", sorted.
  std::vector<std::string> ListDataFiles() const;
  std::string ReadDataFile(const std::string& name) const;

  // In-process tests: makes this the device root of MapDevicePath until
  // destruction, which restores the previous root. Call before any thread
  // of the test starts.
  void Activate();

 private:
  void WriteBoardDirectories() const;

  TempDir dir_;
  std::string root_;
  std::string stand_ins_;
  bool activated_ = false;
  std::string previous_root_;
};
