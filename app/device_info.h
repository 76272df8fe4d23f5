// The device information record and its file "dev_info.txt".
//
// DeviceInfo is a plain value: the device's name and serial number, its own
// Modbus slave number, the Modbus timing and packet limits, the run flag and
// the feature mask. The functions here fill, load and save one record that
// the caller owns; they keep no state and take no lock. The process-wide
// record lives in DeviceConfig (app/device_config.h), which guards it.
#pragma once

#include <cstdint>

#include "runtime/error_codes.h"

struct DeviceInfo {
  char serial_number[64];
  char device_name[32];
  uint8_t rtu_address;
  uint32_t sms_limit_minutes;
  uint8_t bridge;  // not 0: requests for other slave numbers go to the RS-485 bus
  uint8_t log_tags_at;
  uint16_t log_tags_period;
  uint8_t run;  // 0: the data loggers do not poll
  uint32_t features;
  uint32_t rtu_request_delay_ms;  // MB_IP_DELAY
  uint32_t tcp_request_delay_ms;  // MB_TCP_IP_DELAY
  uint16_t tcp_server_port;
  uint16_t registers_per_packet;
};

constexpr uint16_t kMaxRegistersPerPacket = 128;

// Zeros, then the defaults; the serial number is read from the modem tool
// (ReadSerialNumber), so this runs a program.
void SetDeviceInfoDefaults(DeviceInfo* info);

// Reads "dev_info.txt" over the record; 916 (logged) when it cannot be opened,
// the record then keeps its values. A registers-per-packet of 0 or above 128
// becomes 128.
ErrorCode LoadDeviceInfo(DeviceInfo* info);

// Writes "dev_info.txt" (mode 0644). 916 when it cannot be created, 920 when
// writing failed; both logged.
ErrorCode SaveDeviceInfo(const DeviceInfo& info);
