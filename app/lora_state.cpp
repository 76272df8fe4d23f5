/*
 * Builds the shared state on the first GetLoRaState call, trimming the data directory on the way,
 * and answers lookups by scanning the overall table.
 */
#include "app/lora_state.h"

#include <cstring>

#include "app/airvibe_downlink.h"
#include "runtime/device_path.h"
#include "runtime/file_ops.h"

namespace {

constexpr char kLoRaDataBoardDirectory[] = "/home/root/ravix/lora.data";

}  // namespace

LoRaState::LoRaState() {
  PruneOldestFiles(MapDevicePath(kLoRaDataBoardDirectory), kLoRaDataFilesKept);
}

int LoRaState::HasSensorOveralls() const {
  for (const LoRaSensorOveralls& entry : overalls_) {
    if (entry.new_data.load() != 0) return 1;
  }
  return 0;
}

LoRaSensorOveralls* LoRaState::FindSensorOveralls(const char* device_eui) {
  // Unfilled entries hold an empty EUI, so an empty name would otherwise match the first of them.
  if (device_eui == nullptr || device_eui[0] == '\0') return nullptr;
  for (LoRaSensorOveralls& entry : overalls_) {
    if (strcmp(entry.device_eui, device_eui) == 0) return &entry;
  }
  return nullptr;
}

int LoRaState::WriteAirVibeConfigDownlink() const {
  return WriteAirVibeDownlinkFile(configuration_device_eui_, configuration_payload_);
}

LoRaState& GetLoRaState() {
  static LoRaState state;
  return state;
}
