/*
 * Builds a throwaway copy of the board's file tree and gives tests access to it by board path.
 * PathOf puts root_ in front of a board path, and the file, configuration, GPIO and data helpers
 * go through it. The constructor creates both directories and a failing curl, then fills in the
 * board layout if asked. Activate switches the process-wide device root to this tree, and the
 * destructor switches it back. Log waits reread the whole log file at each poll.
 */
#include "support/test_device_root.h"

#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>

#include "runtime/device_path.h"
#include "support/service_log.h"
#include "support/wait.h"

namespace board {

std::string GpioValueFile(int number) {
  return "/sys/class/gpio/gpio" + std::to_string(number) + "/value";
}

}  // namespace board

namespace {

// The directories the service expects on an installed board.
const char* const kBoardDirectories[] = {
    "/home/root/ravix/bin",  "/home/root/ravix/cfg",      "/home/root/ravix/data",
    "/home/root/ravix/logs", "/home/root/ravix/data_ads", "/home/root/ravix/tmp",
    "/home/root/ravix/lora", "/var/lock",                 "/etc",
    "/tmp",                  "/dev",
};

// Whether `text` occurs in `log` inside a line that already has its newline.
bool InCompleteLine(const std::string& log, const std::string& text) {
  // A match after the last line feed may still be half written, so it does not count. With
  // "start\nlisten" a search for "listen" finds it at 6 but no line feed from 12 on, giving false
  // until the line is finished.
  for (size_t at = log.find(text); at != std::string::npos; at = log.find(text, at + 1)) {
    if (log.find('\n', at + text.size()) != std::string::npos) return true;
  }
  return false;
}

}  // namespace

TestDeviceRoot::TestDeviceRoot(RootLayout layout)
    : root_(dir_.path() + "/root"), stand_ins_(dir_.path() + "/stand-ins") {
  MakeDirectories(root_);
  MakeDirectories(stand_ins_);
  // The service probes the Internet with curl soon after it starts; a test
  // root has no network unless a test gives it a curl of its own.
  WriteStandInProgram("curl", "echo 'curl: (6) Could not resolve host' >&2\nexit 6");
  if (layout == RootLayout::kBoard) {
    WriteBoardDirectories();
    WriteBoardFiles();
  }
}

TestDeviceRoot::~TestDeviceRoot() {
  // This runs before dir_ is destroyed, so the device root no longer points at the tree when its
  // files are removed.
  if (activated_) SetDeviceRoot(previous_root_);
}

std::string TestDeviceRoot::PathOf(const std::string& board_path) const {
  // Plain concatenation, so board_path must begin with a slash: "etc/x" would land beside the
  // root, in "rootetc/x".
  return root_ + board_path;
}

void TestDeviceRoot::WriteFile(const std::string& board_path, const std::string& contents) const {
  const std::string full = PathOf(board_path);
  MakeDirectories(full.substr(0, full.rfind('/')));
  WriteWholeFile(full, contents);
}

std::string TestDeviceRoot::ReadFile(const std::string& board_path) const {
  return ReadWholeFile(PathOf(board_path));
}

bool TestDeviceRoot::Exists(const std::string& board_path) const {
  // access follows symbolic links, so a link from LinkDevice whose target is gone counts as
  // absent.
  return access(PathOf(board_path).c_str(), F_OK) == 0;
}

void TestDeviceRoot::WriteExecutable(const std::string& board_path,
                                     const std::string& contents) const {
  WriteFile(board_path, contents);
  chmod(PathOf(board_path).c_str(), 0755);
}

void TestDeviceRoot::WriteConfig(const std::string& name, const std::string& contents) const {
  WriteFile(std::string(board::kConfigDirectory) + "/" + name, contents);
}

std::string TestDeviceRoot::ReadConfig(const std::string& name) const {
  return ReadFile(std::string(board::kConfigDirectory) + "/" + name);
}

void TestDeviceRoot::WriteBoardDirectories() const {
  for (const char* directory : kBoardDirectories) MakeDirectories(PathOf(directory));
}

void TestDeviceRoot::WriteBoardFiles() const {
  // The sysfs directories are not in kBoardDirectories; WriteFile creates them on the way.
  for (int gpio : board::kDigitalInputGpios) SetGpio(gpio, '1');  // inputs read active low
  for (int gpio : board::kInputPullUpGpios) SetGpio(gpio, '0');
  SetGpio(board::kDigitalOutputGpio, '0');
  SetGpio(board::kGpio7, '0');
  WriteFile(board::kAnalogInputFile, "0\n");
  WriteFile(board::kSupplyVoltageFile, "12000\n");
  WriteFile(board::kSerialModeFile, "RS485\n");
  WriteFile(board::kSerialTerminationFile, "DISABLED\n");
}

void TestDeviceRoot::SetGpio(int number, char value) const {
  // The value is a character, not a number: SetGpio(57, '1') writes "1" and a line feed, while the
  // integer 1 would write a control byte.
  WriteFile(board::GpioValueFile(number), std::string(1, value) + "\n");
}

bool TestDeviceRoot::LinkDevice(const std::string& board_path, const std::string& target) const {
  const std::string full = PathOf(board_path);
  MakeDirectories(full.substr(0, full.rfind('/')));
  // symlink fails when the name exists, so any earlier file or link goes first. The result is
  // ignored because usually nothing is there; a directory stays, and the call then returns false.
  unlink(full.c_str());
  return symlink(target.c_str(), full.c_str()) == 0;
}

void TestDeviceRoot::WriteStandInProgram(const std::string& name,
                                         const std::string& script_body) const {
  const std::string path = stand_ins_ + "/" + name;
  // WriteFile would resolve the path below root_, and this directory lies outside it.
  WriteWholeFile(path, "#!/bin/sh\n" + script_body + "\n");
  chmod(path.c_str(), 0755);
}

std::string TestDeviceRoot::ReadLog() const { return ReadWholeFile(LogFilePath()); }

std::vector<std::string> TestDeviceRoot::LogMessages() const {
  // Without the leading colons the name would find this member, which takes no argument, instead
  // of the free function.
  return ::LogMessages(ReadLog());
}

bool TestDeviceRoot::WaitForLogLine(const std::string& text, int timeout_ms) const {
  return WaitUntil([&] { return InCompleteLine(ReadLog(), text); }, timeout_ms);
}

std::vector<std::string> TestDeviceRoot::ListDataFiles() const {
  std::vector<std::string> names;
  const std::string directory = PathOf(board::kDataDirectory);
  DIR* listing = opendir(directory.c_str());
  // A missing data directory gives an empty list, not an error.
  if (listing == nullptr) return names;
  while (const struct dirent* entry = readdir(listing)) {
    struct stat info;
    const std::string full = directory + "/" + entry->d_name;
    // The regular-file test also drops "." and "..", and an entry deleted since readdir is skipped
    // because stat fails.
    if (stat(full.c_str(), &info) == 0 && S_ISREG(info.st_mode)) names.push_back(entry->d_name);
  }
  closedir(listing);
  // readdir gives no particular order, so tests need the sort to compare lists.
  std::sort(names.begin(), names.end());
  return names;
}

std::string TestDeviceRoot::ReadDataFile(const std::string& name) const {
  return ReadFile(std::string(board::kDataDirectory) + "/" + name);
}

void TestDeviceRoot::Activate() {
  // Only the first call saves the old root. A second call would otherwise save root_ itself, and
  // the destructor would restore a directory about to vanish.
  if (!activated_) previous_root_ = DeviceRoot();
  activated_ = true;
  SetDeviceRoot(root_);
}
