// The cellular access point record and its file "cell.txt".
//
// CellSettings is a plain value holding the APN and its login. The file holds
// the password in clear, so it is always written readable and writable by
// the service's user only (0600), whatever the umask or an older file's
// mode. The password never reaches the log. The functions work on a record
// the caller owns and take no lock; the process-wide record lives in
// DeviceConfig (app/device_config.h).
#pragma once

#include "runtime/error_codes.h"

struct CellSettings {
  char apn[64];
  char user[32];
  char password[32];
};

// All texts empty.
void SetCellSettingsDefaults(CellSettings* cell);

// Reads "cell.txt" over the record; 916 (logged) when it cannot be opened.
ErrorCode LoadCellSettings(CellSettings* cell);

// Writes "cell.txt" with mode 0600. 916 when it cannot be created, 920 when
// writing failed; both logged.
ErrorCode SaveCellSettings(const CellSettings& cell);
