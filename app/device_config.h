// The device configuration: the settings records that every task reads and
// the configuration protocol changes while the service runs.
//
// DeviceConfig holds, in this order, DeviceInfo, CellSettings,
// PeripheralSettings, PushSettings, SmtpSettings and De30Settings. There is
// one process-wide instance, reached through GetDeviceConfig() and
// constructed on first use with zeroed records; the start-up fills it with
// LoadAllConfig before any task starts.
//
// Thread safety: every operation may be called from any thread. One mutex
// guards the records. Readers get a copy of the record they need
// (GetDeviceInfo() ...), so a text is never seen half rewritten; writers
// replace a record (SetDeviceInfo ...) or change some of its fields in one
// step (UpdateDeviceInfo with a function that receives the record), then save
// it with SaveConfigById. The change function runs under the lock: it must
// only assign fields. No file is read or written under the record lock:
// loading reads into local records and then publishes them; saving copies
// the record and writes the copy under a separate save lock, so two saves of
// one store cannot overtake each other and the file ends with the newest
// values. Texts that come from a peer are stored with CopyPeerText
// (app/key_value_file.h).
#pragma once

#include <cstdint>
#include <mutex>

#include "app/cell_settings.h"
#include "app/de30_settings.h"
#include "app/device_info.h"
#include "app/peripheral_settings.h"
#include "notify/smtp_settings.h"
#include "push/push_settings.h"
#include "runtime/error_codes.h"

// Configuration ids by which the configuration protocol names the stores.
// Ids 16 (device information) and 16384, 32768 (serial ports) name the same
// stores too.
enum ConfigId : int32_t {
  kConfigIdDeviceInfo = 2,
  kConfigIdFeatures = 32,
  kConfigIdRs485 = 64,
  kConfigIdRs232 = 128,
  kConfigIdCell = 2048,
  kConfigIdPush = 4096,
  kConfigIdSmtp = 8192,
  kConfigIdNone = 65536,  // saves nothing
  kConfigIdDe30 = 1048576,
};

class DeviceConfig {
 public:
  DeviceConfig();
  DeviceConfig(const DeviceConfig&) = delete;
  DeviceConfig& operator=(const DeviceConfig&) = delete;

  DeviceInfo GetDeviceInfo() const { return Read(device_info_); }
  CellSettings GetCellSettings() const { return Read(cell_); }
  PeripheralSettings GetPeripheralSettings() const { return Read(peripherals_); }
  PushSettings GetPushSettings() const { return Read(push_); }
  SmtpSettings GetSmtpSettings() const { return Read(smtp_); }
  De30Settings GetDe30Settings() const { return Read(de30_); }

  void SetDeviceInfo(const DeviceInfo& value) { Write(&device_info_, value); }
  void SetCellSettings(const CellSettings& value) { Write(&cell_, value); }
  void SetPeripheralSettings(const PeripheralSettings& value) { Write(&peripherals_, value); }
  void SetPushSettings(const PushSettings& value) { Write(&push_, value); }
  void SetSmtpSettings(const SmtpSettings& value) { Write(&smtp_, value); }
  void SetDe30Settings(const De30Settings& value) { Write(&de30_, value); }

  // change(Record*) runs under the lock.
  template <typename Change>
  void UpdateDeviceInfo(Change change) { Modify(&device_info_, change); }
  template <typename Change>
  void UpdateCellSettings(Change change) { Modify(&cell_, change); }
  template <typename Change>
  void UpdatePeripheralSettings(Change change) { Modify(&peripherals_, change); }
  template <typename Change>
  void UpdatePushSettings(Change change) { Modify(&push_, change); }
  template <typename Change>
  void UpdateSmtpSettings(Change change) { Modify(&smtp_, change); }
  template <typename Change>
  void UpdateDe30Settings(Change change) { Modify(&de30_, change); }

  // Every record back to its defaults, in memory only (runs the serial
  // number tool and reads the SMTP defaults file first).
  void SetAllDefaults();
  // The start-up load: defaults, then every store in order; failures are
  // logged and skipped. Always 0.
  ErrorCode LoadAll();
  // Writes the store a configuration id names; the store's save result, or
  // 0 for 65536 and for unknown ids (logged).
  ErrorCode SaveById(int32_t config_id);

 private:
  template <typename Record>
  Record Read(const Record& record) const {
    std::lock_guard<std::mutex> lock(mutex_);
    return record;
  }
  template <typename Record>
  void Write(Record* record, const Record& value) {
    std::lock_guard<std::mutex> lock(mutex_);
    *record = value;
  }
  // Loads a copy of the record outside the lock, then publishes it.
  template <typename Record>
  ErrorCode LoadRecord(Record* record, ErrorCode (*load)(Record*)) {
    Record copy = Read(*record);
    const ErrorCode result = load(&copy);
    Write(record, copy);
    return result;
  }
  template <typename Record, typename Change>
  void Modify(Record* record, Change& change) {
    std::lock_guard<std::mutex> lock(mutex_);
    change(record);
  }

  mutable std::mutex mutex_;  // guards the records below
  std::mutex save_mutex_;     // one save at a time, taken before mutex_
  DeviceInfo device_info_;
  CellSettings cell_;
  PeripheralSettings peripherals_;
  PushSettings push_;
  SmtpSettings smtp_;
  De30Settings de30_;
};

DeviceConfig& GetDeviceConfig();

// GetDeviceConfig().LoadAll(): called once by the start-up.
ErrorCode LoadAllConfig();
// GetDeviceConfig().SaveById(config_id).
ErrorCode SaveConfigById(int32_t config_id);
