/*
 * Gives each test an activated device root and a debug-level log inside it, then launches the peer
 * programs it asks for, which the fixture owns.
 */
#include "support/modbus_peer_test.h"

#include <unistd.h>

#include "runtime/logger.h"

namespace {

const char* const kPeerTools[] = {"fake-modbus-slave", "libmodbus-rtu-slave",
                                  "libmodbus-tcp-server"};
const char kPeerLifetimeMs[] = "30000";

}  // namespace

void ModbusPeerTest::SetUp() {
  root_.Activate();
  MainLog().SetLogDirectory(root_.PathOf("/home/root/ravix/logs").c_str());
  MainLog().SetLevel(Logger::kLevelDebug);
  MainLog().SetFileLogging(1);
  for (const char* tool : kPeerTools) {
    // GTEST_SKIP returns from SetUp, so the test body does not run, but TearDown still does and
    // turns file logging off.
    if (access(ToolPath(tool).c_str(), X_OK) != 0) GTEST_SKIP() << tool << " was not built";
  }
}

void ModbusPeerTest::TearDown() { MainLog().SetFileLogging(0); }

std::string ModbusPeerTest::StartPeer(const std::string& tool, std::vector<std::string> arguments) {
  arguments.insert(arguments.end(), {"--lifetime", kPeerLifetimeMs});
  peers_.emplace_back(new ToolProcess(ToolPath(tool), arguments));
  return peers_.back()->WaitForLine("ready ");
}
