/*
 * Checks the two stages a request passes before it is served. ParseModbusRequest fills a
 * transaction with the reference address, count, values and the frame plus CRC, and refuses
 * functions it does not serve. CheckRequestQuantities then compares the count with the limits and
 * the length actually received. The stages are separate: a frame with a wrong quantity or a cut
 * body still parses with kOk and fails in the second one. RequestWriteValue reads write data from
 * the stored frame.
 */
#include "modbus_slave/modbus_request.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "support/hex_bytes.h"

namespace {

// Parses a frame given without CRC into a new record. The record comes back even when parsing
// fails, so a test can look at what a refused frame leaves in it.
std::unique_ptr<ModbusTransaction> Parse(const std::vector<uint8_t>& frame,
                                         ErrorCode* result = nullptr) {
  std::unique_ptr<ModbusTransaction> record(new ModbusTransaction);
  const ErrorCode parsed =
      ParseModbusRequest(frame.data(), static_cast<uint32_t>(frame.size()), record.get());
  if (result != nullptr) *result = parsed;
  return record;
}

std::unique_ptr<ModbusTransaction> Parse(const char* hex) { return Parse(HexBytes(hex)); }

// A frame with the reference address expected for it. Kinds 0 to 3 are coils, discrete inputs,
// input registers and holding registers; adding 4 marks an address beyond the five-digit range of
// that kind.
struct AddressCase {
  const char* frame;
  int32_t address;
  int32_t kind;
  int32_t count;
};

TEST(ModbusRequestTest, ProtocolAddressesBecomeReferenceAddresses) {
  const AddressCase cases[] = {
      {"01 01 00 00 00 08", 1, 0, 8},
      {"01 01 27 0F 00 01", 10000, 0, 1},
      // A coil beyond 9999 keeps the six-digit kind: never 10001 of the inputs.
      {"01 01 27 10 00 01", 10001, 4, 1},
      {"01 02 00 00 00 04", 10001, 1, 4},
      {"01 02 27 10 00 01", 110001, 5, 1},
      {"01 03 00 00 00 01", 40001, 3, 1},
      // Reads of holding registers stay five-digit up to 11999 (tag registers).
      {"01 03 17 6F 00 02", 46000, 3, 2},
      {"01 03 2E DF 00 01", 52000, 3, 1},
      {"01 03 2E E0 00 01", 412001, 7, 1},
      {"01 04 00 02 00 01", 30003, 2, 1},
      {"01 04 27 10 00 01", 310001, 6, 1},
      {"01 06 27 0F 00 05", 50000, 3, 1},
      {"01 06 27 10 00 05", 410001, 7, 1},
      {"01 05 9C 40 FF 00", 40001, 4, 1},
      {"01 10 00 92 00 02 04 00 01 86 A0", 40147, 3, 2},
  };
  // The address on the wire counts from 0: 0x176F is 5999, and 40001 + 5999 = 46000. Holding
  // registers change form at different points: reads at 12000 (0x2EE0 gives 400001 + 12000 =
  // 412001), writes at 10000 (0x2710 gives 410001). Coil 40001 has the same number as the first
  // holding register, so the kind is needed to tell them apart.
  for (const AddressCase& c : cases) {
    SCOPED_TRACE(c.frame);
    const auto record = Parse(c.frame);
    EXPECT_EQ(record->address, c.address);
    EXPECT_EQ(record->registerKind, c.kind);
    EXPECT_EQ(record->count, c.count);
  }
}

TEST(ModbusRequestTest, KeepsTheFrameWithItsCrcForTheBus) {
  const auto read = Parse("01 03 00 00 00 01");
  EXPECT_EQ(read->slave, 1u);
  EXPECT_EQ(read->function, 3u);
  // Six bytes came in and two of CRC were added, low byte first, so the stored frame can be sent
  // on as it is.
  ASSERT_EQ(read->requestLength, 8u);
  EXPECT_EQ(HexText(read->request, 8), "01 03 00 00 00 01 84 0A");

  // An address only the six-digit form knows goes out as it came.
  const auto far = Parse("05 03 FF FF 00 01");
  EXPECT_EQ(HexText(far->request, far->requestLength - 2), "05 03 FF FF 00 01");
}

TEST(ModbusRequestTest, WriteValues) {
  const auto on = Parse("01 05 00 00 FF 00");
  EXPECT_EQ(on->values[0], 1u);
  EXPECT_EQ(on->valueCount, 1);
  const auto off = Parse("01 05 00 00 00 00");
  EXPECT_EQ(off->values[0], 0u);

  const auto registers = Parse("01 10 00 92 00 02 04 00 01 86 A0");
  EXPECT_EQ(registers->valueCount, 2);
  EXPECT_EQ(registers->values[0], 0x0001u);
  EXPECT_EQ(registers->values[1], 0x86A0u);

  // Ten coils 1,0,1,1,0,0,0,0, 0,1: least significant bit first.
  const auto coils = Parse("01 0F 00 00 00 0A 02 0D 02");
  // 0x0D is 00001101, which gives 1,0,1,1,0,0,0,0 from the lowest bit up; 0x02 supplies the last
  // two, 0 and 1. The values array and RequestWriteValue must agree on them.
  const std::vector<uint32_t> bits = {1, 0, 1, 1, 0, 0, 0, 0, 0, 1};
  ASSERT_EQ(coils->valueCount, 10);
  for (int i = 0; i < 10; ++i) {
    EXPECT_EQ(coils->values[i], bits[i]) << i;
    EXPECT_EQ(RequestWriteValue(*coils, i), bits[i]) << i;
  }
  // Two data bytes hold bits 0 to 15, so index 16 is the first without a byte behind it and gives
  // 0 instead of reading on.
  EXPECT_EQ(RequestWriteValue(*coils, 16), 0u) << "past the frame";
  EXPECT_EQ(RequestWriteValue(*registers, 2), 0u) << "past the frame";
}

TEST(ModbusRequestTest, CoilValuesBeyondTheRecordStayInTheFrame) {
  std::vector<uint8_t> frame = HexBytes("01 0F 00 00 07 B0 F6");  // 1968 coils
  // Seven leading bytes plus 1968 / 8 = 246 data bytes. The top bit of the last one is coil 245 *
  // 8 + 7 = 1967.
  frame.resize(7 + 246, 0);
  frame.back() = 0x80;  // coil 1967
  ErrorCode result = 1;
  const auto record = Parse(frame, &result);
  ASSERT_EQ(result, kOk);
  EXPECT_EQ(record->count, 1968);
  // The values array stops at its capacity while count keeps the full 1968, so a writer that needs
  // the later coils has to go through RequestWriteValue.
  EXPECT_EQ(record->valueCount, kModbusMaxTransactionValues);
  EXPECT_EQ(CheckRequestQuantities(*record), kOk);
  EXPECT_EQ(RequestWriteValue(*record, 1967), 1u);
  EXPECT_EQ(RequestWriteValue(*record, 1966), 0u);
}

TEST(ModbusRequestTest, ConfigurationRequestIsCopiedWhole) {
  const auto record = Parse("01 14 00 03 07 01 02");
  EXPECT_EQ(record->function, 20u);
  EXPECT_EQ(record->count, 0);
  // Seven bytes as received plus two of CRC. The third and fourth bytes, 00 03, give the number of
  // data bytes that follow.
  ASSERT_EQ(record->requestLength, 9u);
  EXPECT_EQ(HexText(record->request, 7), "01 14 00 03 07 01 02");
}

TEST(ModbusRequestTest, UnservedFunctionsAndEmptyFramesAre1903) {
  const char* const refused[] = {"01",    "01 00 00 00",       "01 07", "01 08 00 00 00 00",
                                 "01 0B", "01 0E 00 00 00 01", "01 11", "01 13",
                                 "01 15", "01 83 02"};
  for (const char* frame : refused) {
    ErrorCode result = 0;
    const auto record = Parse(HexBytes(frame), &result);
    EXPECT_EQ(result, kErrModbusFunction) << frame;
    EXPECT_EQ(record->requestLength, 0u) << frame;
  }
  std::vector<uint8_t> too_long(kModbusMaxRequestBody + 1, 0);
  // Function 20 is served, so it is the length alone, one byte over the limit, that gets this
  // frame refused.
  too_long[1] = 20;
  ErrorCode result = 0;
  Parse(too_long, &result);
  EXPECT_EQ(result, kErrModbusFunction);
}

TEST(ModbusRequestTest, ParsingClearsWhatTheLastRequestLeft) {
  std::unique_ptr<ModbusTransaction> record(new ModbusTransaction);
  const std::vector<uint8_t> write = HexBytes("01 10 00 00 00 02 04 00 07 00 08");
  ParseModbusRequest(write.data(), static_cast<uint32_t>(write.size()), record.get());
  // Set by hand to look like a request that was already answered. The cut frame that follows
  // brings no complete address, so whatever the record shows afterwards would be left over from
  // the first one.
  record->exceptionFlag = 1;
  record->responseLength = 9;
  const std::vector<uint8_t> cut = HexBytes("01 03 00");
  ParseModbusRequest(cut.data(), static_cast<uint32_t>(cut.size()), record.get());
  EXPECT_EQ(record->count, 0);
  EXPECT_EQ(record->address, 0);
  EXPECT_EQ(record->valueCount, 0);
  EXPECT_EQ(record->values[0], 0u);
  EXPECT_EQ(record->exceptionFlag, 0u);
  EXPECT_EQ(record->responseLength, 0u);
}

struct QuantityCase {
  std::string frame;
  ErrorCode result;
};

std::string MultipleWrite(const char* head, size_t data_bytes) {
  // Every data byte is two hex digits of zero, so 246 bytes add 492 digits after the head.
  return std::string(head) + std::string(data_bytes * 2, '0');
}

TEST(ModbusRequestTest, QuantitiesAndLengthsMustAgree) {
  // Over-limit writes carry a byte count that fits their quantity where one byte can express it:
  // 124 registers with 0xF8 = 248 bytes, 1969 coils with 0xF7 = 247. The quantity limit is then
  // the reason for refusal, not a mismatch. Ten coils need two bytes, so a byte count of 1 fails.
  const QuantityCase cases[] = {
      {"01 01 00 00 00 01", kOk},
      {"01 01 00 00 07 D0", kOk},             // 2000 coils
      {"01 01 00 00 07 D1", kErrWriteCount},  // 2001
      {"01 02 00 00 00 00", kErrWriteCount},
      {"01 03 00 00 00 7D", kOk},             // 125 registers
      {"01 03 00 00 00 7E", kErrWriteCount},  // 126
      {"01 04 00 00 00 00", kErrWriteCount},
      {"01 04 00 00 FF FF", kErrWriteCount},
      {"01 03 00 00", kErrWriteCount},           // cut header
      {"01 03 00 00 00 01 00", kErrWriteCount},  // a byte too many
      {"01 06 00 01 00 01", kOk},
      {"01 05 00 00", kErrWriteCount},
      {"01 10 00 00 00 01 02 00 01", kOk},
      {"01 10 00 00 00 02 02 00 01", kErrWriteCount},        // byte count lies
      {"01 10 00 00 00 01 04 00 01 00 02", kErrWriteCount},  // byte count lies
      {"01 10 00 00 00 02 04 00 01", kErrWriteCount},        // body cut
      {"01 10 00 00 00 01 02 00 01 00", kErrWriteCount},     // body too long
      {"01 10 00 00 00 00 00", kErrWriteCount},
      {MultipleWrite("01 10 00 00 00 7B F6", 246), kOk},             // 123 registers
      {MultipleWrite("01 10 00 00 00 7C F8", 248), kErrWriteCount},  // 124
      {MultipleWrite("01 10 00 00 FF FF FE", 254), kErrWriteCount},
      {"01 0F 00 00 00 0A 02 0D 02", kOk},
      {"01 0F 00 00 00 0A 01 0D", kErrWriteCount},
      {"01 0F 00 00 00 00 00", kErrWriteCount},
      {MultipleWrite("01 0F 00 00 07 B1 F7", 247), kErrWriteCount},  // 1969 coils
      {MultipleWrite("01 0F 00 00 FF FF FF", 255), kErrWriteCount},
      {"01 0F 00 00 00 08", kErrWriteCount},  // no byte count
      {"01 14 00 01 05", kOk},
      {"01 14 00 00", kOk},
      {"01 14 00 02 05", kErrWriteCount},
      {"01 14 00 01 05 06", kErrWriteCount},
      {"01 14 00", kErrWriteCount},
  };
  for (const QuantityCase& c : cases) {
    ErrorCode parsed = 1;
    const auto record = Parse(HexBytes(c.frame), &parsed);
    // Parsing accepts every row, including the cut frames; the refusal has to come from the
    // quantity check.
    ASSERT_EQ(parsed, kOk) << c.frame;
    EXPECT_EQ(CheckRequestQuantities(*record), c.result) << c.frame;
  }
}

}  // namespace
