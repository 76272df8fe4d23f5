/*
 * Reads board values and prepares drivers through the file, interface and program helpers. Each
 * function stands alone and reports trouble in its own way: a negative value, an empty list or not
 * at all.
 */
#include "runtime/board.h"

#include <ifaddrs.h>
#include <sys/socket.h>

#include <cstdlib>
#include <cstring>

#include "runtime/command.h"
#include "runtime/device_path.h"
#include "runtime/file_ops.h"
#include "runtime/logger.h"

namespace {

constexpr size_t kVoltageDigits = 7;

bool IsCellularInterface(const char* name) {
  return name != nullptr && (strstr(name, "tun") != nullptr || strstr(name, "wwan") != nullptr);
}

}  // namespace

int32_t ReadSupplyVoltage() {
  char line[256];
  if (ReadFirstLine(MapDevicePath(kSupplyVoltagePath), line, sizeof(line)) != 0) return -1;
  // Limits what strtol sees: "12345678" is read as 1234567.
  line[kVoltageDigits] = '\0';
  return static_cast<int32_t>(strtol(line, nullptr, 10));
}

void GetCellularAddresses(sockaddr_in* list, int32_t* count, int32_t maximum) {
  *count = 0;
  struct ifaddrs* interfaces = nullptr;
  if (getifaddrs(&interfaces) != 0) {
    LogDebug("SYS: getifaddrs failed");
    return;
  }
  int32_t found = 0;
  for (const struct ifaddrs* entry = interfaces; entry != nullptr && found < maximum;
       entry = entry->ifa_next) {
    // An interface may have no address at all, so the null test comes first. The family test
    // ensures that the entry really holds a sockaddr_in before it is copied.
    if (entry->ifa_addr == nullptr || entry->ifa_addr->sa_family != AF_INET) continue;
    if (!IsCellularInterface(entry->ifa_name)) continue;
    memcpy(&list[found], entry->ifa_addr, sizeof(sockaddr_in));
    ++found;
  }
  // The addresses were copied into the caller's list, so the system's list can go.
  freeifaddrs(interfaces);
  *count = found;
}

void LoadUsbSerialDrivers() {
  // One attempt each; a failure of the first does not keep the second from being tried.
  RunProgram({"modprobe", "usbserial"}, 1);
  RunProgram({"modprobe", "ftdi_sio"}, 1);
}
