/*
 * Checks the checksum functions against known values and the conversion between two 16-bit
 * registers and one 32-bit value.
 */
#include "runtime/checksums.h"

#include <gtest/gtest.h>

#include <cstring>

#include "runtime/registers.h"

namespace {

const uint8_t* Bytes(const char* text) { return reinterpret_cast<const uint8_t*>(text); }

TEST(ChecksumsTest, CheckValues) {
  EXPECT_EQ(ModbusCrc16(Bytes("123456789"), 9), 0x4B37);
  EXPECT_EQ(FileCrc16(Bytes("123456789"), 9, 0), 0xBB3D);
  // The third argument is the running CRC, so data fed in two pieces gives the same result as in
  // one.
  EXPECT_EQ(FileCrc16(Bytes("6789"), 4, FileCrc16(Bytes("12345"), 5, 0)), 0xBB3D);
  // The result fits subtraction from the seed: 0xA5 - (0x61 + 0x62 + 0x63) is 0x7F in eight bits.
  EXPECT_EQ(Checksum8(Bytes("abc"), 3, kRecordChecksumSeed), 0x7F);
  EXPECT_EQ(Checksum8(nullptr, 0, kRecordChecksumSeed), 0xA5);
}

TEST(ChecksumsTest, ModbusFrameCrcLowByteFirst) {
  const uint8_t request[] = {0x01, 0x03, 0x00, 0x00, 0x00, 0x02};
  const uint16_t crc = ModbusCrc16(request, sizeof(request));
  EXPECT_EQ(crc & 0xFF, 0xC4);
  EXPECT_EQ(crc >> 8, 0x0B);
}

// Orders 1, 2 and 3 reverse all bytes, swap the bytes within each word, and swap the words. The
// unknown order 7 behaves like 0. Splitting must undo combining for each of them.
TEST(RegistersTest, ByteOrders) {
  const uint32_t expected[] = {0x12345678, 0x78563412, 0x34127856, 0x56781234, 0x12345678};
  const int orders[] = {0, 1, 2, 3, 7};
  for (int i = 0; i < 5; ++i) {
    EXPECT_EQ(CombineRegisters(0x1234, 0x5678, orders[i]), expected[i]) << "order " << orders[i];
    uint16_t first = 0, second = 0;
    SplitRegisters(expected[i], orders[i], &first, &second);
    EXPECT_EQ(first, 0x1234);
    EXPECT_EQ(second, 0x5678);
  }
}

}  // namespace
