/*
 * Checks how the registers of an answer become the raw value of a tag, and how a failed request
 * becomes a tag status. TakeModbusReading picks one or two registers at an offset, joins them by
 * byte order or extends them by sign, and reports false if they lie outside the answer. The status
 * functions map the same error codes differently for RTU and TCP.
 */
#include "tags/modbus_reading.h"

#include <gtest/gtest.h>

#include "tags/value_bits.h"

namespace {

Tag ModbusTag(uint8_t value_type, uint8_t byte_order = kByteOrderNs) {
  Tag tag;
  tag.config.type = kTagModbusRtu;
  tag.config.mbValType = value_type;
  tag.config.mbValBo = byte_order;
  return tag;
}

TEST(ModbusReadingTest, ByteOrdersJoinTheTwoRegisters) {
  // The registers hold the bytes 12 34 and 56 78. The four orders keep them, reverse all four
  // bytes, swap the bytes inside each register, or swap the two registers.
  const uint32_t values[] = {0x1234, 0x5678};
  const struct {
    uint8_t order;
    uint32_t joined;
  } cases[] = {{kByteOrderNs, 0x12345678},
               {kByteOrderBws, 0x78563412},
               {kByteOrderBs, 0x34127856},
               {kByteOrderWs, 0x56781234}};
  for (const auto& test : cases) {
    for (uint8_t value_type : {kValueLong, kValueUlong, kValueFloat}) {
      Tag tag = ModbusTag(value_type, test.order);
      ASSERT_TRUE(TakeModbusReading(&tag, values, 2, 0));
      EXPECT_EQ(tag.runtime.rawValue, test.joined) << int(test.order) << " " << int(value_type);
    }
  }
}

TEST(ModbusReadingTest, SixteenBitValuesBySign) {
  const uint32_t values[] = {0x0001, 0xFFFF};
  Tag signed_tag = ModbusTag(kValueInt);
  ASSERT_TRUE(TakeModbusReading(&signed_tag, values, 2, 1));
  // 0xFFFF is widened with its sign to 32 bits for the signed type, and with zeros for the
  // unsigned one.
  EXPECT_EQ(static_cast<int32_t>(signed_tag.runtime.rawValue), -1);
  Tag unsigned_tag = ModbusTag(kValueUint);
  ASSERT_TRUE(TakeModbusReading(&unsigned_tag, values, 2, 1));
  EXPECT_EQ(unsigned_tag.runtime.rawValue, 0xFFFFu);
}

TEST(ModbusReadingTest, NeverReadsBeyondTheAnswer) {
  const uint32_t values[] = {0x1234, 0x5678};
  Tag tag = ModbusTag(kValueFloat);
  tag.runtime.rawValue = 77;
  // Offset 1 is inside the answer, but a float also needs offset 2. The old raw value of 77 must
  // survive the refusal.
  EXPECT_FALSE(TakeModbusReading(&tag, values, 2, 1)) << "second register outside the answer";
  EXPECT_FALSE(TakeModbusReading(&tag, values, 2, -1));
  Tag single = ModbusTag(kValueInt);
  EXPECT_FALSE(TakeModbusReading(&single, values, 2, 2));
  EXPECT_EQ(tag.runtime.rawValue, 77u);
}

TEST(ModbusReadingTest, StatusOfAFailedRequest) {
  // Silence has a different error code on each transport: kErrModbusTimeout on RTU and
  // kErrReceiveTimeout on TCP, and each is a plain communication error on the other. Exception 1
  // has no status of its own and gets the general one.
  const struct {
    ErrorCode result;
    uint8_t exception;
    uint8_t rtu;
    uint8_t tcp;
  } cases[] = {
      {kErrModbusException, 2, kStatusIllegalAddress, kStatusIllegalAddress},
      {kErrModbusException, 4, kStatusDeviceFailure, kStatusDeviceFailure},
      {kErrModbusException, 6, kStatusDeviceBusy, kStatusDeviceBusy},
      {kErrModbusException, 10, kStatusGatewayFailed, kStatusGatewayFailed},
      {kErrModbusException, 11, kStatusGatewayFailed, kStatusGatewayFailed},
      {kErrModbusException, 1, kStatusException, kStatusException},
      {kErrModbusTimeout, 0, kStatusNoResponse, kStatusCommError},
      {kErrReceiveTimeout, 0, kStatusCommError, kStatusNoResponse},
      {kErrConnectTimeout, 0, kStatusCommError, kStatusConnectFailed},
      {kErrConnectRefused, 0, kStatusCommError, kStatusConnectFailed},
      {kErrClientNoSocket, 0, kStatusCommError, kStatusConnectFailed},
      {kErrModbusCrc, 0, kStatusCommError, kStatusCommError},
  };
  for (const auto& test : cases) {
    EXPECT_EQ(StatusForRtuResult(test.result, test.exception), test.rtu) << test.result;
    EXPECT_EQ(StatusForTcpResult(test.result, test.exception), test.tcp) << test.result;
  }
}

}  // namespace
