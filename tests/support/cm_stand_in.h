// The stand-in for the modem's `cm` tool (tools/cm_stand_in.cpp), installed
// at its board path "/mnt/legato/system/bin/cm" below a test device root.
//
// The stand-in records every call beside itself with the monotonic time of
// the call (CLOCK_MONOTONIC, the clock of MonotonicMs, so a test can compare
// times across processes), exits with the status a test sets and prints the
// serial number a test sets for "info fsn". One test thread uses a root's
// stand-in at a time.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "support/test_device_root.h"

constexpr char kCmBoardPath[] = "/mnt/legato/system/bin/cm";

struct CmCall {
  int64_t monotonic_ms = 0;
  std::string arguments;  // "data apn internet"
};

// Copies the built stand-in into the root; false when that failed.
bool InstallCmStandIn(const TestDeviceRoot& root);

// The calls so far, in order.
std::vector<CmCall> ReadCmCalls(const TestDeviceRoot& root);
std::vector<std::string> CmCallArguments(const TestDeviceRoot& root);

// The exit status of every later call; the serial number of "info fsn".
void SetCmStatus(const TestDeviceRoot& root, int status);
void SetCmSerialNumber(const TestDeviceRoot& root, const std::string& serial_number);
