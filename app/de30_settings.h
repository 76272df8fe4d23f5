// The serial mode record of the board and its file "de30.txt".
//
// De30Settings is a plain value: whether the board's one serial port works
// as RS-485 or RS-232 and whether the RS-485 termination is on. The
// functions work on a record the caller owns and take no lock; the
// process-wide record lives in DeviceConfig (app/device_config.h).
#pragma once

#include <cstdint>

#include "runtime/error_codes.h"

struct De30Settings {
  uint32_t uart_mode;           // 1 RS-485, 0 RS-232
  uint32_t enable_termination;  // 1 the termination resistor is on
};

// RS-485 with termination.
void SetDe30SettingsDefaults(De30Settings* settings);

// Reads "de30.txt" over the record; 916 (logged) when it cannot be opened.
ErrorCode LoadDe30Settings(De30Settings* settings);

// Writes "de30.txt" (mode 0644). 916 when it cannot be created, 920 when
// writing failed; both logged.
ErrorCode SaveDe30Settings(const De30Settings& settings);
