/*
 * Prefixes absolute board paths with a root kept in one process-wide string, which every mapping
 * reads and SetDeviceRoot replaces.
 */
#include "runtime/device_path.h"

#include <cstdlib>

namespace {

// "/opt/x//" becomes "/opt/x", and "/" becomes empty, which means no mapping.
std::string StripTrailingSlashes(std::string root) {
  while (root.size() > 1 && root.back() == '/') root.pop_back();
  if (root == "/") root.clear();
  return root;
}

std::string& RootStorage() {
  static std::string root = [] {
    const char* env = std::getenv("RAVIX_ROOT");
    return StripTrailingSlashes(env != nullptr ? env : "");
  }();
  return root;
}

bool IsUnderProc(const std::string& path) {
  // The slash in the second test keeps names such as "/process" from matching.
  return path == "/proc" || path.compare(0, 6, "/proc/") == 0;
}

}  // namespace

const std::string& DeviceRoot() { return RootStorage(); }

void SetDeviceRoot(const std::string& root) { RootStorage() = StripTrailingSlashes(root); }

std::string MapDevicePath(const std::string& board_path) {
  const std::string& root = RootStorage();
  // The test for an empty path must precede the look at its first character.
  if (root.empty() || board_path.empty() || board_path[0] != '/' || IsUnderProc(board_path)) {
    return board_path;
  }
  return root + board_path;
}
