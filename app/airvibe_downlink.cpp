/*
 * Builds a small JSON message from a device EUI and a 16-bit payload, then saves it under a name
 * made from the current wall-clock time.
 */
#include "app/airvibe_downlink.h"

#include <cerrno>
#include <cinttypes>
#include <cstdio>
#include <ctime>

#include "runtime/atomic_file.h"
#include "runtime/device_path.h"
#include "runtime/logger.h"

std::string AirVibeDownlinkText(const uint16_t (&device_eui)[4], uint16_t payload) {
  // Four words of four zero-padded digits each, so 0x1A becomes 001A, plus the terminator.
  char eui[17];
  snprintf(eui, sizeof(eui), "%04X%04X%04X%04X", static_cast<unsigned>(device_eui[0]),
           static_cast<unsigned>(device_eui[1]), static_cast<unsigned>(device_eui[2]),
           static_cast<unsigned>(device_eui[3]));
  char payload_text[8];
  // The width is only a minimum: payload 0x5 gives 05, while 0x1234 keeps all four digits.
  snprintf(payload_text, sizeof(payload_text), "%02x", static_cast<unsigned>(payload));
  return std::string("{\n") + "  \"deui\":\"" + eui + "\",\n" + "  \"fport\":1,\n" +
         "  \"payload\":\"" + payload_text + "\"\n" + "}\n";
}

int64_t EpochMilliseconds() {
  struct timespec now;
  clock_gettime(CLOCK_REALTIME, &now);
  // The seconds are widened before multiplying; the nanoseconds are cut, not rounded, so 999999999
  // adds 999.
  return static_cast<int64_t>(now.tv_sec) * 1000 + now.tv_nsec / 1000000;
}

int WriteAirVibeDownlinkFile(const uint16_t (&device_eui)[4], uint16_t payload) {
  char name[64];
  snprintf(name, sizeof(name), "/downlink.%" PRId64 ".json", EpochMilliseconds());
  const std::string path = MapDevicePath(kLoRaDownlinkBoardDirectory) + name;
  if (SaveFileAtomically(path, AirVibeDownlinkText(device_eui, payload)) != kOk) {
    LogError("Failed to create downlink file [%s]. errno = %d", path.c_str(), errno);
    return 1;
  }
  return 0;
}
