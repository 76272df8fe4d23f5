// The data push settings record and its file "push_data_info.txt".
//
// PushSettings is a plain value: whether and how often logged data is pushed
// to the web portal, the two push URLs and the portal account. The functions
// work on a record the caller owns and take no lock; the process-wide record
// lives in DeviceConfig (app/device_config.h).
//
// The file has two versions. Version 1 (no VERSION key) named the server by
// SRV_ADDR, PORT and PROTOCOL and counted the period in minutes; version 2
// holds full URLs and seconds. Loading a file that still carries a version 1
// key converts it and rewrites it as version 2. The file holds the portal
// password in clear, so it is always written with mode 0600; the password
// never reaches the log.
#pragma once

#include <cstdint>

#include "runtime/error_codes.h"

struct PushSettings {
  int32_t enabled;  // 0: no pushing
  int32_t format;   // stored and reported only
  int32_t period_s;
  int32_t offset_s;  // stored and reported only
  char url1[256];
  char url2[256];  // fallback; empty: none
  char login[128];
  char password[128];
  int32_t keep_alive_s;  // MQTT keep-alive; stored and reported only
};

constexpr int32_t kMinPushPeriodS = 60;
constexpr int32_t kMaxPushOffsetS = 3600;
constexpr int32_t kMinKeepAliveS = 60;

// Zeros, then: format 1, period 60, URL #1 the default portal's push URL.
void SetPushSettingsDefaults(PushSettings* settings);

// Reads "push_data_info.txt" over the record, converts a version 1 file (and
// saves it as version 2), then applies the limits: period at least 60,
// keep-alive at least 60, an offset outside 0..3600 becomes 0. 916 (logged)
// when the file cannot be opened; the record then keeps its values and no
// limit is applied.
ErrorCode LoadPushSettings(PushSettings* settings);

// Writes the version 2 file with mode 0600. 916 when it cannot be created,
// 920 when writing failed; both logged.
ErrorCode SavePushSettings(const PushSettings& settings);
