/*
 * Builds the probe list from the built-in hosts and overwrites single positions with accepted
 * settings, so it has the same length and order whatever the file holds.
 */
#include "app/probe_hosts.h"

#include "app/key_value_file.h"
#include "runtime/logger.h"

namespace {

constexpr const char* kDefaultHosts[kProbeHostCount] = {
    "portal.corvanthe.com",
    "www.google.com",
    "www.example.com",
    "captive.apple.com",
};

// The index ties the arrays together: the key at position i replaces the default at position i.
constexpr const char* kHostKeys[kProbeHostCount] = {
    "CELL_PROBE_HOST1",
    "CELL_PROBE_HOST2",
    "CELL_PROBE_HOST3",
    "CELL_PROBE_HOST4",
};

}  // namespace

std::vector<std::string> DefaultProbeHosts() {
  return std::vector<std::string>(kDefaultHosts, kDefaultHosts + kProbeHostCount);
}

bool IsUsableProbeHost(const std::string& host) {
  if (host.empty() || host[0] == '-') return false;
  for (const char c : host) {
    // Where char is signed, a byte above 127, as in UTF-8 text, would be negative and count as a
    // control character without this cast.
    const unsigned char byte = static_cast<unsigned char>(c);
    if (byte <= ' ' || byte == 127) return false;
  }
  return true;
}

std::vector<std::string> LoadProbeHosts() {
  std::vector<std::string> hosts = DefaultProbeHosts();
  std::vector<KeyValueLine> lines;
  if (ReadKeyValueFile(ConfigFilePath("app_cfg.txt"), &lines) != kOk) return hosts;
  for (const KeyValueLine& line : lines) {
    for (int i = 0; i < kProbeHostCount; ++i) {
      if (line.key != kHostKeys[i]) continue;
      if (IsUsableProbeHost(line.value)) {
        // If the key occurs again, a later usable value replaces this one, while an unusable one
        // leaves it in place.
        hosts[i] = line.value;
      } else {
        LogWarning("APP:  [Cell] %s [%s] is not a usable host; [%s] is probed instead",
                   kHostKeys[i], line.value.c_str(), hosts[i].c_str());
      }
    }
  }
  return hosts;
}
