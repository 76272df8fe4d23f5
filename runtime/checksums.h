// The three checksums of the service.
//
//   ModbusCrc16  CRC-16/MODBUS of RTU frames; the low byte goes first on the wire.
//   FileCrc16    CRC-16/ARC when started from 0, chainable block by block; checks
//                uploaded executables.
//   Checksum8    (seed - byte sum) mod 256; the check byte ("CRC8") of the
//                data, alarm and event records, seed 0xA5.
//
// Pure functions, safe from any thread.
#pragma once

#include <cstddef>
#include <cstdint>

constexpr uint8_t kRecordChecksumSeed = 0xA5;

uint16_t ModbusCrc16(const uint8_t* bytes, size_t count);
uint16_t FileCrc16(const uint8_t* bytes, size_t count, uint16_t initial);
uint8_t Checksum8(const uint8_t* bytes, size_t count, uint8_t seed);
