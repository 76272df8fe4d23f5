/*
 * Turns the device record into KEY = value text and back. Loading sends each line of the file
 * through the kKeys table, whose handlers parse the value and put it into the matching field;
 * saving prints the same keys one by one. The table and SaveDeviceInfo must therefore stay in
 * step. A key missing from the file leaves its field alone, so SetDeviceInfoDefaults has to run
 * before LoadDeviceInfo.
 */
#include "app/device_info.h"

#include <cinttypes>
#include <string>

#include "app/key_value_file.h"
#include "runtime/logger.h"
#include "runtime/serial_number.h"

namespace {

constexpr char kFileName[] = "dev_info.txt";
constexpr char kStore[] = "device information";

uint16_t LimitRegistersPerPacket(int32_t value) {
  // Checked while still 32 bits wide: 65537 cut to 16 bits first would pass as 1. Here 0, -5 and
  // 129 give 128, and 64 stays 64.
  if (value <= 0 || value > kMaxRegistersPerPacket) return kMaxRegistersPerPacket;
  return static_cast<uint16_t>(value);
}

using Info = DeviceInfo;
using Text = std::string;

// A handler fires when its name occurs anywhere in the line's key, so no name may be part of
// another: a new key "RUN_MODE" would also set run.
const KeyHandler<Info> kKeys[] = {
    {"DEV_NAME", [](Info* i, const Text& v) { CopyToField(i->device_name, v); }},
    {"RTU", [](Info* i, const Text& v) { i->rtu_address = static_cast<uint8_t>(ValueAsInt(v)); }},
    {"SMS_LIMIT", [](Info* i, const Text& v) { i->sms_limit_minutes = ValueAsUnsigned(v); }},
    {"BRIDGE", [](Info* i, const Text& v) { i->bridge = static_cast<uint8_t>(ValueAsInt(v)); }},
    {"LOG_TAGS_AT",
     [](Info* i, const Text& v) { i->log_tags_at = static_cast<uint8_t>(ValueAsInt(v)); }},
    {"LOG_TAGS_PERIOD",
     [](Info* i, const Text& v) { i->log_tags_period = static_cast<uint16_t>(ValueAsInt(v)); }},
    {"RUN", [](Info* i, const Text& v) { i->run = static_cast<uint8_t>(ValueAsInt(v)); }},
    {"FEATURES", [](Info* i, const Text& v) { i->features = ValueAsUnsigned(v); }},
    {"MB_IP_DELAY", [](Info* i, const Text& v) { i->rtu_request_delay_ms = ValueAsUnsigned(v); }},
    {"MB_TCP_IP_DELAY",
     [](Info* i, const Text& v) { i->tcp_request_delay_ms = ValueAsUnsigned(v); }},
    {"MB_TCP_PORT",
     [](Info* i, const Text& v) { i->tcp_server_port = static_cast<uint16_t>(ValueAsInt(v)); }},
    {"MB_REGS_PER_PACKET",
     [](Info* i, const Text& v) { i->registers_per_packet = LimitRegistersPerPacket(ValueAsInt(v)); }},
};

}  // namespace

void SetDeviceInfoDefaults(DeviceInfo* info) {
  *info = DeviceInfo{};
  CopyToField(info->device_name, "DE30");
  info->rtu_address = 1;
  info->sms_limit_minutes = 15;
  info->bridge = 0;
  info->log_tags_at = 0;
  info->log_tags_period = 15;
  info->run = 1;
  info->features = 0xFFFFFFFFu;
  info->rtu_request_delay_ms = 10;
  info->tcp_request_delay_ms = 0;
  info->tcp_server_port = 502;
  info->registers_per_packet = kMaxRegistersPerPacket;
  // The serial number has no key in kKeys, so loading the file does not replace it.
  ReadSerialNumber(info->serial_number, sizeof(info->serial_number));
  LogDebug("Device Serial: %s", info->serial_number);
}

ErrorCode LoadDeviceInfo(DeviceInfo* info) {
  return LoadStoreFile(kFileName, kStore, kKeys, info);
}

ErrorCode SaveDeviceInfo(const DeviceInfo& info) {
  std::string text;
  AppendLine(&text, "DEV_NAME = %s", info.device_name);
  AppendLine(&text, "RTU = %d", info.rtu_address);
  // Large values survive the signed print: 4294967295 is written as -1, which ValueAsUnsigned
  // turns back into 4294967295.
  AppendLine(&text, "SMS_LIMIT = %d", static_cast<int32_t>(info.sms_limit_minutes));
  AppendLine(&text, "BRIDGE = %d", info.bridge);
  AppendLine(&text, "LOG_TAGS_AT = %d", info.log_tags_at);
  // Written signed, as the configuration tool exchanges it.
  AppendLine(&text, "LOG_TAGS_PERIOD = %d", static_cast<int16_t>(info.log_tags_period));
  AppendLine(&text, "RUN = %d", info.run);
  AppendLine(&text, "FEATURES = %" PRIu32, info.features);
  AppendLine(&text, "MB_IP_DELAY = %d", static_cast<int32_t>(info.rtu_request_delay_ms));
  AppendLine(&text, "MB_TCP_IP_DELAY = %d", static_cast<int32_t>(info.tcp_request_delay_ms));
  AppendLine(&text, "MB_TCP_PORT = %d", info.tcp_server_port);
  AppendLine(&text, "MB_REGS_PER_PACKET = %d", info.registers_per_packet);
  // The full path is built here, while LoadStoreFile takes the bare name and adds the directory
  // itself.
  return SaveStoreFile(ConfigFilePath(kFileName), kStore, text, kPlainStoreMode);
}
