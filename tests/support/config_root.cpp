/*
 * Gives each test a device root with a configuration directory and a log directory, and offers
 * helpers that read, write and inspect files there. SetUp creates the directories before it turns
 * file logging on, and TearDown turns logging off before it changes the device root.
 */
#include "support/config_root.h"

#include <sys/stat.h>

#include "runtime/device_path.h"
#include "runtime/logger.h"

void ConfigRootTest::SetUp() {
  SetDeviceRoot(root_.path());
  MakeDirectories(root_.path() + "/home/root/ravix/cfg");
  MakeDirectories(root_.path() + "/logs");
  MainLog().SetLogDirectory((root_.path() + "/logs").c_str());
  MainLog().SetLevel(Logger::kLevelDebug);
  MainLog().SetFileLogging(1);
}

void ConfigRootTest::TearDown() {
  MainLog().SetFileLogging(0);
  SetDeviceRoot("");
}

std::string ConfigRootTest::CfgPath(const std::string& name) const {
  return root_.path() + "/home/root/ravix/cfg/" + name;
}

void ConfigRootTest::WriteCfg(const std::string& name, const std::string& contents) const {
  WriteWholeFile(CfgPath(name), contents);
}

std::string ConfigRootTest::ReadCfg(const std::string& name) const {
  return ReadWholeFile(CfgPath(name));
}

bool ConfigRootTest::CfgExists(const std::string& name) const {
  struct stat info;
  return stat(CfgPath(name).c_str(), &info) == 0;
}

mode_t ConfigRootTest::CfgMode(const std::string& name) const {
  struct stat info;
  if (stat(CfgPath(name).c_str(), &info) != 0) return 0;
  // Drops the file type bits, so a regular file with st_mode 0100644 gives 0644.
  return info.st_mode & 07777;
}

std::string ConfigRootTest::LogText() const {
  char path[512];
  MainLog().NumberedFilePath(1, path, sizeof(path));
  return ReadWholeFile(path);
}

int ConfigRootTest::CountOf(const std::string& text, const std::string& needle) {
  int count = 0;
  // Moves on by one character, not by the needle's length, so "aa" is found twice in "aaa".
  for (size_t at = text.find(needle); at != std::string::npos; at = text.find(needle, at + 1)) {
    ++count;
  }
  return count;
}
