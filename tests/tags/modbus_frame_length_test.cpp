/*
 * Checks that the length of a Modbus RTU frame can be worked out from its first bytes, for answers
 * and for requests. A length of 0 means that more bytes are needed first, and -1 that no length is
 * given for the function.
 */
#include "tags/modbus_frame_length.h"

#include <gtest/gtest.h>

#include <vector>

#include "support/hex_bytes.h"

namespace {

struct LengthCase {
  const char* head;
  int32_t length;
};

int32_t AnswerLength(const char* head) {
  const std::vector<uint8_t> bytes = HexBytes(head);
  return RtuAnswerLength(bytes.data(), static_cast<uint32_t>(bytes.size()));
}

int32_t RequestLength(const char* head) {
  const std::vector<uint8_t> bytes = HexBytes(head);
  return RtuRequestLength(bytes.data(), static_cast<uint32_t>(bytes.size()));
}

TEST(ModbusFrameLengthTest, Answers) {
  // Byte count 4 gives 3 + 4 + 2 CRC bytes = 9. Function 0x14 carries a two-byte length instead,
  // so 0x0102 gives 258 + 6 = 264.
  const LengthCase cases[] = {
      {"01", 0},       {"01 03", 0},         {"01 03 04", 9}, {"01 01 02", 7},
      {"01 83", 5},    {"01 90", 5},         {"01 06", 8},    {"01 10", 8},
      {"01 14 00", 0}, {"01 14 01 02", 264}, {"01 07", -1},
  };
  for (const LengthCase& c : cases) EXPECT_EQ(AnswerLength(c.head), c.length) << c.head;
}

TEST(ModbusFrameLengthTest, Requests) {
  const LengthCase cases[] = {
      {"01 03", 8},
      {"01 05", 8},
      {"01 10 00 09 00 01", 0},
      {"01 10 00 09 00 01 02", 11},
      {"01 0F 00 00 00 0A 02", 11},
      {"01 14 00 02", 8},
      {"01 2B", -1},
  };
  for (const LengthCase& c : cases) EXPECT_EQ(RequestLength(c.head), c.length) << c.head;
}

}  // namespace
