/*
 * Checks the Modbus TCP framing around a transaction: reading the six header bytes, judging the
 * length field, and turning a finished RTU reply into a TCP one. FinishRtuReply has to run before
 * BuildTcpReply, which takes the reply from the record, leaves out its CRC and puts the header in
 * front.
 */
#include "modbus_slave/mbap_frame.h"

#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "modbus_slave/slave_reply.h"
#include "support/hex_bytes.h"

namespace {

TEST(MbapFrameTest, HeaderFieldsAreBigEndianAndUnchecked) {
  const std::vector<uint8_t> bytes = HexBytes("12 34 AB CD FF FE");
  MbapHeader header{};
  EXPECT_EQ(ParseMbapHeader(bytes.data(), &header), kOk);
  EXPECT_EQ(header.transaction_id, 0x1234);
  EXPECT_EQ(header.protocol_id, 0xABCD);
  EXPECT_EQ(header.length, 0xFFFE);
}

TEST(MbapFrameTest, ServableLengths) {
  // Both limits are inclusive: 2 and 5114 pass, 1 and 5115 do not.
  EXPECT_FALSE(IsServableMbapLength(0));
  EXPECT_FALSE(IsServableMbapLength(1));
  EXPECT_TRUE(IsServableMbapLength(2));
  EXPECT_TRUE(IsServableMbapLength(5114));
  EXPECT_FALSE(IsServableMbapLength(5115));
  EXPECT_FALSE(IsServableMbapLength(65535));
}

TEST(MbapFrameTest, ReplyEchoesTheTransactionAndDropsTheCrc) {
  std::unique_ptr<ModbusTransaction> record(new ModbusTransaction);
  ClearTransaction(record.get());
  const std::vector<uint8_t> answer = HexBytes("01 03 02 00 09");
  std::copy(answer.begin(), answer.end(), record->response);
  // The 5 counts the body without its CRC, and the same 5 appears in the header's length field
  // because the CRC is not sent over TCP.
  FinishRtuReply(record.get(), 5);
  uint8_t buffer[kTcpReplyCapacity];
  uint32_t length = 0;
  ASSERT_EQ(BuildTcpReply(buffer, &length, 0x0001, *record), kOk);
  EXPECT_EQ(HexText(buffer, length), "00 01 00 00 00 05 01 03 02 00 09");
}

TEST(MbapFrameTest, TheLargestReplyFits) {
  std::unique_ptr<ModbusTransaction> record(new ModbusTransaction);
  ClearTransaction(record.get());
  record->response[0] = 1;
  record->response[1] = 20;
  // Two bytes stay free for the CRC. Swapping that CRC for the six header bytes then fills the TCP
  // buffer exactly.
  FinishRtuReply(record.get(), kModbusFrameCapacity - 2);
  std::vector<uint8_t> buffer(kTcpReplyCapacity);
  uint32_t length = 0;
  ASSERT_EQ(BuildTcpReply(buffer.data(), &length, 7, *record), kOk);
  EXPECT_EQ(length, kTcpReplyCapacity);
  EXPECT_EQ(buffer[4] << 8 | buffer[5], static_cast<int>(kModbusFrameCapacity - 2));
}

TEST(MbapFrameTest, NoReplyNoFrame) {
  std::unique_ptr<ModbusTransaction> record(new ModbusTransaction);
  ClearTransaction(record.get());
  uint8_t buffer[kTcpReplyCapacity];
  // Primed with 99 to show that a refused build sets the length to 0 instead of leaving it alone.
  uint32_t length = 99;
  EXPECT_EQ(BuildTcpReply(buffer, &length, 1, *record), kErrMbapLength);
  EXPECT_EQ(length, 0u);
}

}  // namespace
