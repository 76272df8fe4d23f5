// A fixture that gives each test its own device root with an empty
// configuration directory and a debug log that the test can read back.
#pragma once

#include <gtest/gtest.h>

#include <string>

#include "runtime/device_path.h"
#include "runtime/logger.h"
#include "support/temp_dir.h"

class ConfigRootTest : public ::testing::Test {
 protected:
  void SetUp() override {
    SetDeviceRoot(root_.path());
    MakeDirectories(CfgPath(""));
    MakeDirectories(root_.path() + "/logs");
    MainLog().SetLogDirectory((root_.path() + "/logs").c_str());
    MainLog().SetLevel(Logger::kLevelDebug);
    MainLog().SetFileLogging(1);
  }

  void TearDown() override {
    MainLog().SetFileLogging(0);
    SetDeviceRoot("");
  }

  // Host path of a file in the board's configuration directory.
  std::string CfgPath(const std::string& name) const {
    return root_.path() + "/home/root/ravix/cfg/" + name;
  }
  void WriteCfg(const std::string& name, const std::string& text) const {
    WriteWholeFile(CfgPath(name), text);
  }
  std::string ReadCfg(const std::string& name) const { return ReadWholeFile(CfgPath(name)); }
  bool CfgExists(const std::string& name) const {
    return root_.Exists("home/root/ravix/cfg/" + name);
  }

  std::string LogText() const { return ReadWholeFile(root_.path() + "/logs/ravix-log-01.txt"); }
  static int CountOf(const std::string& text, const std::string& needle) {
    int count = 0;
    for (size_t at = text.find(needle); at != std::string::npos; at = text.find(needle, at + 1)) {
      ++count;
    }
    return count;
  }

  TempDir root_;
};
