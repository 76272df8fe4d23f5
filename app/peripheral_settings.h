// The serial port settings record and its file "periph_info.txt".
//
// PeripheralSettings is a plain value with one SerialLineSettings for the
// RS-485 port (the Modbus RTU master) and one for the RS-232 port (the Modbus
// RTU server). Parity 0 is none, 1 odd, 2 even. Values outside the valid
// ranges are replaced when the file is loaded, not when a peer sets them.
// The functions work on a record the caller owns and take no lock; the
// process-wide record lives in DeviceConfig (app/device_config.h).
#pragma once

#include <cstdint>

#include "runtime/error_codes.h"

struct SerialLineSettings {
  int32_t baud_rate;
  int32_t parity;     // 0-2
  int32_t stop_bits;  // 1-2
  int32_t data_bits;  // 7-9
  int32_t read_timeout_ms;
};

struct PeripheralSettings {
  SerialLineSettings rs485;
  SerialLineSettings rs232;
};

// 9600 baud, no parity, 1 stop bit, 8 data bits, 2000 ms, for both ports.
void SetPeripheralSettingsDefaults(PeripheralSettings* settings);

// Reads "periph_info.txt" over the record and then puts parity, stop bits and
// data bits outside their ranges back to 0, 1 and 8. 916 (logged) when the
// file cannot be opened; the record then keeps its values.
ErrorCode LoadPeripheralSettings(PeripheralSettings* settings);

// Writes "periph_info.txt" (mode 0644). 916 when it cannot be created, 920
// when writing failed; both logged.
ErrorCode SavePeripheralSettings(const PeripheralSettings& settings);
