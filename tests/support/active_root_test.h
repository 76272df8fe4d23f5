// A test fixture for modules called in-process on a board root: a
// TestDeviceRoot (board layout) made the device root of MapDevicePath, and
// the main log writing debug lines into the root's log file, so a test can
// check what was logged. TearDown switches file logging off again; the root
// is restored when the fixture is destroyed.
#pragma once

#include <gtest/gtest.h>

#include <string>

#include "support/test_device_root.h"

class ActiveRootTest : public ::testing::Test {
 protected:
  void SetUp() override;
  void TearDown() override;

  bool LogHas(const std::string& text) const {
    return root_.ReadLog().find(text) != std::string::npos;
  }

  TestDeviceRoot root_;
};
