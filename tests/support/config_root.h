// A test fixture for the configuration stores: a device root in a fresh
// temporary directory (so every board path lands below it) with an empty
// "/home/root/ravix/cfg", and the main log writing debug lines into the root
// so a test can check what was logged.
#pragma once

#include <sys/types.h>

#include <gtest/gtest.h>

#include <string>

#include "runtime/device_path.h"
#include "support/temp_dir.h"

class ConfigRootTest : public ::testing::Test {
 protected:
  void SetUp() override;
  void TearDown() override;

  // root/home/root/ravix/cfg/<name>
  std::string CfgPath(const std::string& name) const;
  void WriteCfg(const std::string& name, const std::string& contents) const;
  std::string ReadCfg(const std::string& name) const;
  bool CfgExists(const std::string& name) const;
  // Permission bits of a configuration file; 0 when it is missing.
  mode_t CfgMode(const std::string& name) const;
  // Everything the main log wrote since SetUp.
  std::string LogText() const;
  bool LogHas(const std::string& text) const { return LogText().find(text) != std::string::npos; }
  // How often needle occurs in text (overlapping occurrences count).
  static int CountOf(const std::string& text, const std::string& needle);

  TempDir root_;
};
