/*
 * Activates the test root and keeps debug logging to its log directory on until TearDown.
 */
#include "support/active_root_test.h"

#include "runtime/logger.h"

void ActiveRootTest::SetUp() {
  root_.Activate();
  MainLog().SetLogDirectory(root_.PathOf("/home/root/ravix/logs").c_str());
  MainLog().SetLevel(Logger::kLevelDebug);
  MainLog().SetFileLogging(1);
}

void ActiveRootTest::TearDown() { MainLog().SetFileLogging(0); }
