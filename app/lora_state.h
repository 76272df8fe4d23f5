// The LoRa sensor state: tables for up to 20 LoRa vibration and load-cell
// sensors, named by their 16-character device EUI, with their latest overall
// values and their assembled data sets, and the words of the AirVibe
// configuration downlink.
//
// One process-wide LoRaState, reached through GetLoRaState(); the start-up
// creates it first, which trims "/home/root/ravix/lora.data" to its 50
// newest files. Nothing fills the tables in this release, so the AirVibe
// data logger always finds them empty.
//
// Thread safety: the configuration words and the tables are only read. An
// overall entry's new-data and busy flags are atomics: a reader waits until
// busy is 0, sets it to 1 while it uses the entry and sets it back to 0.
#pragma once

#include <atomic>
#include <cstdint>

constexpr int kLoRaSensorCount = 20;
constexpr int kLoRaDeviceEuiLength = 16;
constexpr int kLoRaDataSetSamples = 256;
constexpr int32_t kLoRaDataFilesKept = 50;

struct LoRaDataSet {
  uint32_t ready;
  char device_eui[kLoRaDeviceEuiLength + 1];
  uint32_t sample_count;
  int16_t samples[kLoRaDataSetSamples];  // thousandths: 1234 reads as 1.234
};

struct LoRaSensorStatistics {
  char device_eui[kLoRaDeviceEuiLength + 1];
  uint32_t packets_received;
};

struct LoRaSensorOveralls {
  std::atomic<uint32_t> new_data{0};
  std::atomic<uint32_t> busy{0};  // 1 while a reader uses the entry
  char device_eui[kLoRaDeviceEuiLength + 1] = {};
  uint8_t byte_values[4] = {};    // read as registers 40200-40203
  uint16_t word_values[6] = {};   // read as registers 40204-40209
};

class LoRaState {
 public:
  // Empty tables, zero configuration words; trims the data file directory.
  LoRaState();
  LoRaState(const LoRaState&) = delete;
  LoRaState& operator=(const LoRaState&) = delete;

  // 1 when any overall entry has new data, else 0.
  int HasSensorOveralls() const;
  // The overall entry of a device EUI; null when there is none.
  LoRaSensorOveralls* FindSensorOveralls(const char* device_eui);

  // Writes the AirVibe configuration downlink file from the configuration
  // words (app/airvibe_downlink.h); 0, or 1 when it cannot be written.
  int WriteAirVibeConfigDownlink() const;

 private:
  uint16_t configuration_payload_ = 0;
  uint16_t configuration_device_eui_[4] = {};  // most significant word first
  LoRaDataSet data_sets_[kLoRaSensorCount] = {};
  LoRaSensorStatistics statistics_[kLoRaSensorCount] = {};
  LoRaSensorOveralls overalls_[kLoRaSensorCount];
};

LoRaState& GetLoRaState();
