/*
 * Fills the shared records at start-up and writes single stores on request. Loading sets defaults
 * first and then reads one store after another, so a failed store does not keep the later ones
 * from loading. Saving picks the store by its id and writes a copy of the current record. The tag,
 * user register and action stores are loaded from here too but keep their data elsewhere.
 */
#include "app/device_config.h"

#include "actions/action_store.h"
#include "runtime/logger.h"
#include "tags/tag_table.h"
#include "tags/user_register_table.h"

namespace {

void LogLoadFailure(ErrorCode result, const char* store) {
  if (result == kOk) return;
  LogError("CFG: Loading %s Config failed. ec = %d", store, static_cast<int>(result));
}

}  // namespace

DeviceConfig::DeviceConfig()
    : device_info_(), cell_(), peripherals_(), push_(), smtp_(), de30_() {}

void DeviceConfig::SetAllDefaults() {
  // The defaults are built in locals because some setters run a tool or read a file, which must
  // not happen under the lock. The lock then covers plain assignments only.
  DeviceInfo device_info;
  CellSettings cell;
  PeripheralSettings peripherals;
  PushSettings push;
  SmtpSettings smtp;
  De30Settings de30;
  SetDeviceInfoDefaults(&device_info);
  SetCellSettingsDefaults(&cell);
  SetPeripheralSettingsDefaults(&peripherals);
  SetPushSettingsDefaults(&push);
  SetSmtpSettingsDefaults(&smtp);
  SetDe30SettingsDefaults(&de30);
  std::lock_guard<std::mutex> lock(mutex_);
  device_info_ = device_info;
  cell_ = cell;
  peripherals_ = peripherals;
  push_ = push;
  smtp_ = smtp;
  de30_ = de30;
}

ErrorCode DeviceConfig::LoadAll() {
  LogDebug("CFG: Load Config...");
  // Must come first: LoadRecord hands each loader a copy of the current record and publishes that
  // copy even after a failure, so the defaults are what the loader starts from.
  SetAllDefaults();

  LogLoadFailure(LoadRecord(&device_info_, LoadDeviceInfo), "Device");
  LogLoadFailure(LoadRecord(&cell_, LoadCellSettings), "Cell");
  LogLoadFailure(LoadRecord(&peripherals_, LoadPeripheralSettings), "Peripherals");
  LogLoadFailure(LoadRecord(&push_, LoadPushSettings), "Pushing Data");
  LogLoadFailure(LoadRecord(&smtp_, LoadSmtpSettings), "SMTP");
  // These three tables are loaded through their own accessors, without LoadRecord or this object's
  // mutex.
  LogLoadFailure(GetTagTable().LoadTags(), "TAGs");
  LogLoadFailure(GetUserRegisterTable().LoadUserRegisters(), "UDR");
  LogLoadFailure(GetActionStore().LoadActions(), "ACTION");
  LoadRecord(&de30_, LoadDe30Settings);  // logs its own open failure
  return kOk;
}

ErrorCode DeviceConfig::SaveById(int32_t config_id) {
  LogDebug("CFG: Save Config ID:%d", config_id);
  // Held across both the copy and the write; with the copy taken outside, an older one could be
  // written last. The getters lock mutex_ inside, so SaveById must not be called from an Update
  // function, which already holds it.
  std::lock_guard<std::mutex> save_lock(save_mutex_);
  switch (config_id) {
    case kConfigIdDeviceInfo:
    case 16:
    case kConfigIdFeatures:
      return SaveDeviceInfo(GetDeviceInfo());
    case kConfigIdRs485:
    case kConfigIdRs232:
    case 16384:
    case 32768:
      return SavePeripheralSettings(GetPeripheralSettings());
    case kConfigIdCell:
      return SaveCellSettings(GetCellSettings());
    case kConfigIdPush:
      return SavePushSettings(GetPushSettings());
    case kConfigIdSmtp:
      return SaveSmtpSettings(GetSmtpSettings());
    // Returns the same result as an unknown id, but without the error log.
    case kConfigIdNone:
      return kOk;
    case kConfigIdDe30:
      return SaveDe30Settings(GetDe30Settings());
    default:
      LogError("CFG: Unknown CFG Id (%d)", config_id);
      return kOk;
  }
}

DeviceConfig& GetDeviceConfig() {
  // Constructed on the first call; the language guarantees that concurrent first calls construct
  // it once.
  static DeviceConfig config;
  return config;
}

ErrorCode LoadAllConfig() { return GetDeviceConfig().LoadAll(); }

ErrorCode SaveConfigById(int32_t config_id) { return GetDeviceConfig().SaveById(config_id); }
