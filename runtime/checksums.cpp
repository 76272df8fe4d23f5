#include "runtime/checksums.h"

#include <array>

namespace {

// The two 256-entry tables of the Modbus standard, generated once:
// for a table index i, the register after eight reflected shifts through
// 0xA001, split into the byte XORed into the high half and into the low half.
struct ModbusTables {
  std::array<uint8_t, 256> high;
  std::array<uint8_t, 256> low;
};

ModbusTables MakeModbusTables() {
  ModbusTables tables{};
  for (unsigned i = 0; i < 256; ++i) {
    uint16_t crc = static_cast<uint16_t>(i);
    for (int bit = 0; bit < 8; ++bit) crc = (crc & 1) ? (crc >> 1) ^ 0xA001 : crc >> 1;
    tables.high[i] = static_cast<uint8_t>(crc >> 8);
    tables.low[i] = static_cast<uint8_t>(crc & 0xFF);
  }
  return tables;
}

const ModbusTables& Tables() {
  static const ModbusTables tables = MakeModbusTables();
  return tables;
}

// Entry i: the four bits of i shifted through the reflected polynomial.
constexpr uint16_t kNibbleTable[16] = {
    0x0000, 0xCC01, 0xD801, 0x1400, 0xF001, 0x3C00, 0x2800, 0xE401,
    0xA001, 0x6C00, 0x7800, 0xB401, 0x5000, 0x9C01, 0x8801, 0x4400,
};

}  // namespace

uint16_t ModbusCrc16(const uint8_t* bytes, size_t count) {
  const ModbusTables& tables = Tables();
  uint8_t crc_low = 0xFF;
  uint8_t crc_high = 0xFF;
  for (size_t i = 0; i < count; ++i) {
    const uint8_t index = crc_low ^ bytes[i];
    crc_low = crc_high ^ tables.low[index];
    crc_high = tables.high[index];
  }
  return static_cast<uint16_t>(crc_high << 8 | crc_low);
}

uint16_t FileCrc16(const uint8_t* bytes, size_t count, uint16_t initial) {
  uint16_t crc = initial;
  for (size_t i = 0; i < count; ++i) {
    uint16_t t = kNibbleTable[crc & 15];
    crc = static_cast<uint16_t>((crc >> 4) ^ t ^ kNibbleTable[bytes[i] & 15]);
    t = kNibbleTable[crc & 15];
    crc = static_cast<uint16_t>((crc >> 4) ^ t ^ kNibbleTable[(bytes[i] >> 4) & 15]);
  }
  return crc;
}

uint8_t Checksum8(const uint8_t* bytes, size_t count, uint8_t seed) {
  uint8_t sum = 0;
  for (size_t i = 0; i < count; ++i) sum = static_cast<uint8_t>(sum + bytes[i]);
  return static_cast<uint8_t>(seed - sum);
}
