/*
 * Checks how a tag's raw word becomes a number, is scaled and passes through its equation. Small
 * builders take a TagConfig by value and return a changed copy, so they can be nested to combine
 * scaling with an equation. Table-driven tests then put each configuration and raw word into a new
 * Tag and compare the results.
 */
#include "tags/calculated_value.h"

#include <gtest/gtest.h>

#include <cmath>

#include "tags/value_bits.h"

namespace {

TagConfig ModbusConfig(uint8_t value_type) {
  TagConfig config;
  config.type = kTagModbusRtu;
  config.mbValType = value_type;
  return config;
}

TagConfig WithEquation(TagConfig config, uint8_t equation, float a, float b) {
  config.eqType = equation;
  config.paramA = a;
  config.paramB = b;
  return config;
}

// Starts from an unsigned Modbus value, so the raw word and the operand of the mask are the same
// number.
TagConfig WithBitMask(uint8_t op, int32_t mask) {
  TagConfig config = ModbusConfig(kValueUint);
  config.eqType = kEquationBitMask;
  config.paramBitmaskOp = op;
  config.paramBitmaskValue = mask;
  return config;
}

TagConfig WithScaling(TagConfig config, uint32_t raw_low, uint32_t raw_high, float eng_low,
                      float eng_high) {
  config.scalingEnabled = 1;
  config.scaleRawLow = raw_low;
  config.scaleRawHigh = raw_high;
  config.scaleEngLow = eng_low;
  config.scaleEngHigh = eng_high;
  return config;
}

struct Case {
  const char* name;
  TagConfig config;
  uint32_t raw;
  float expected;
};

TEST(CalculatedValueTest, ScalingAndEquations) {
  const TagConfig uint16 = ModbusConfig(kValueUint);
  TagConfig cubic = WithEquation(uint16, kEquationCubic, 1, 2);
  cubic.paramC = 3;
  cubic.paramD = 4;
  const Case cases[] = {
      {"no equation", uint16, 12, 12},
      {"linear", WithEquation(uint16, kEquationLinear, 2, 1), 10, 21},
      {"power", WithEquation(uint16, kEquationPower, 3, 2), 4, 48},
      {"power with a negative exponent", WithEquation(uint16, kEquationPower, 3, -1), 4, 0.75f},
      {"power with exponent 0", WithEquation(uint16, kEquationPower, 3, 0), 4, 3},
      {"power rounds the exponent up", WithEquation(uint16, kEquationPower, 1, 1.5f), 4, 16},
      {"cubic", cubic, 2, 8 + 8 + 6 + 4},
      {"bit mask and", WithBitMask(kBitMaskAnd, 0x0F), 0x35, 5},
      {"bit mask or", WithBitMask(kBitMaskOr, 0x0F), 0x30, 0x3F},
      {"bit mask xor", WithBitMask(kBitMaskXor, 0x0F), 0x35, 0x3A},
      {"bit mask not of 0", WithBitMask(kBitMaskNot, 0), 0, 1},
      {"bit mask not of 3", WithBitMask(kBitMaskNot, 0), 3, 0},
      {"unknown bit mask operator keeps the value", WithBitMask(9, 0x0F), 0x35, 0x35},
      {"scaling 4-20 to 0-100", WithScaling(uint16, 4, 20, 0, 100), 12, 50},
      {"the equation takes the scaled value",
       WithEquation(WithScaling(uint16, 4, 20, 0, 100), kEquationLinear, 2, 1), 12, 101},
      {"the bit mask takes the unscaled value",
       WithScaling(WithBitMask(kBitMaskAnd, 0x0F), 0, 100, 0, 1000), 0x35, 5},
      {"an empty raw range gives the low end", WithScaling(uint16, 7, 7, 3, 9), 12, 3},
  };
  for (const Case& test : cases) {
    SCOPED_TRACE(test.name);
    Tag tag;
    tag.config = test.config;
    tag.runtime.rawValue = test.raw;
    ASSERT_EQ(ComputeCalcValue(&tag), kOk);
    EXPECT_FLOAT_EQ(tag.runtime.calcValue, test.expected);
  }
  EXPECT_EQ(ComputeCalcValue(nullptr), kErrBadArgument);
}

TEST(CalculatedValueTest, BitMaskOfANegativeOrNotANumberValueIsZero) {
  for (float value : {-3.0f, NAN}) {
    Tag tag;
    // NOT turns an operand of 0 into 1 and other operands into 0, so a result of 1 shows that -3
    // and NaN were both taken as 0.
    tag.config = WithBitMask(kBitMaskNot, 0);
    tag.config.mbValType = kValueFloat;
    tag.runtime.rawValue = BitsFromFloat(value);
    ComputeCalcValue(&tag);
    EXPECT_EQ(tag.runtime.calcValue, 1.0f) << value;
  }
}

// One raw word with the two numbers expected from it: the one used for calculation and the one
// stored in a record.
struct RawCase {
  const char* name;
  uint8_t type;
  uint8_t value_type;
  int32_t addr;
  uint32_t raw;
  float as_number;
  float for_record;
};

TEST(CalculatedValueTest, RawWordReadByWhereItCameFrom) {
  const RawCase cases[] = {
      {"modbus INT", kTagModbusRtu, kValueInt, 0, 0xFFFFFFFF, -1, -1},
      {"modbus UINT", kTagModbusTcp, kValueUint, 0, 65535, 65535, 65535},
      {"modbus ULONG", kTagModbusRtu, kValueUlong, 0, 0xFFFFFFFF, 4294967295.0f, 4294967295.0f},
      {"modbus LONG", kTagModbusRtu, kValueLong, 0, 0xFFFFFFFE, -2, -2},
      {"modbus FLOAT", kTagModbusRtu, kValueFloat, 0, BitsFromFloat(3.25f), 3.25f, 3.25f},
      {"user expression float", kTagCalculated, 0, 45100, BitsFromFloat(-1.5f), -1.5f, -1.5f},
      {"calculated on an integer register", kTagCalculated, 0, 45000, 0xFFFFFFFF, -1, -1},
      {"uptime register", kTagHoldingRegister, 0, 40109, 0x80000000, 2147483648.0f, -2147483648.0f},
      {"pulse counter", kTagPulseCounter, 0, 40115, 0xFFFFFFFF, -1, 4294967295.0f},
  };
  for (const RawCase& test : cases) {
    SCOPED_TRACE(test.name);
    Tag tag;
    tag.config.type = test.type;
    tag.config.mbValType = test.value_type;
    tag.config.addr = test.addr;
    tag.runtime.rawValue = test.raw;
    EXPECT_FLOAT_EQ(RawValueAsNumber(tag), test.as_number);
    EXPECT_FLOAT_EQ(RawValueForRecord(tag), test.for_record);
  }
}

}  // namespace
