// Mapping of the board's absolute paths onto a device root.
//
// The service names its files by their paths on the board
// ("/home/root/ravix/cfg", "/dev/ttyHS0", "/sys/class/gpio/..."). When the
// environment variable RAVIX_ROOT names a directory, every such absolute path
// is resolved below it, so the service, its tests and the demo run on an
// ordinary machine without touching anything outside that directory. "/proc"
// is never remapped: process scans always see the real system. Relative paths
// and programs run by name are left alone (programs are found on PATH).
//
// The root is read from the environment once, on first use; tests may replace
// it with SetDeviceRoot before they start any thread. Every module builds its
// paths through MapDevicePath.
#pragma once

#include <string>

// The board path mapped below the device root ("" when no root is set).
std::string MapDevicePath(const std::string& board_path);

// The current device root, without a trailing "/"; empty when none is set.
const std::string& DeviceRoot();

// Replaces the device root (tests only; not safe while other threads map paths).
void SetDeviceRoot(const std::string& root);
