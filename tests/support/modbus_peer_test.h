// A fixture for the Modbus master tests that run real peers as programs:
// the scripted fake slave and the libmodbus RTU slave and TCP server.
//
// Each test gets a board root (made the device root in-process, so the RS-485
// port is "<root>/dev/ttyHS0") with the main log at debug level written into
// it, and starts the peers it needs; they end with the test. Without the
// libmodbus peers (built only where libmodbus is found) the tests are
// skipped. One test thread uses the fixture.
#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "support/test_device_root.h"
#include "support/tool_process.h"

class ModbusPeerTest : public ::testing::Test {
 protected:
  void SetUp() override;
  void TearDown() override;

  // Starts a tool of the build's tools directory with the arguments and a
  // lifetime that outlasts the test; the rest of its "ready " line, or ""
  // when it did not get ready. The newest peer is peers_.back().
  std::string StartPeer(const std::string& tool, std::vector<std::string> arguments);

  // Everything the main log wrote since SetUp.
  std::string Log() const { return root_.ReadLog(); }

  TestDeviceRoot root_;
  std::vector<std::unique_ptr<ToolProcess>> peers_;
};
