/*
 * Runs the request builders and answer checks on hand-written hex frames, with one
 * ModbusTransaction record carrying the state from step to step. A builder turns slave, kind,
 * address and count into request bytes and stores the expected answer length in responseLength.
 * Receive then copies an answer into the same record, and an Accept function compares it with the
 * request before decoding it into values. Accepting an answer therefore depends on an earlier
 * successful build. Refusals get their own cases, because a record that is used again must not
 * keep an old frame.
 */
#include "tags/modbus_master_access.h"

#include <gtest/gtest.h>

#include <cstring>
#include <ostream>
#include <vector>

#include "support/hex_bytes.h"

namespace {

// The text ends at requestLength, so a refused request gives an empty string whatever bytes are
// still in the buffer.
std::string RequestText(const ModbusTransaction& transaction) {
  return HexText(transaction.request, transaction.requestLength);
}

std::string ResponseText(const ModbusTransaction& transaction) {
  return HexText(transaction.response, transaction.responseLength);
}

// Puts an answer into the record as a driver would have read it.
uint32_t Receive(ModbusTransaction* transaction, const std::string& hex) {
  const std::vector<uint8_t> bytes = HexBytes(hex);
  // Only the bytes are copied. responseLength keeps the expected length set by the builder, and
  // the received length goes to the Accept function separately, so the two can differ as they
  // would after a short read.
  memcpy(transaction->response, bytes.data(), bytes.size());
  return static_cast<uint32_t>(bytes.size());
}

// One read request and its outcome. For a good request expected_answer is 5 bytes of framing plus
// the data; for a refused one it is 0.
struct ReadCase {
  int32_t kind;
  int32_t address;
  int32_t count;
  ErrorCode result;
  const char* frame;  // with slave 1; nullptr: not compared
  uint32_t expected_answer;
};

void PrintTo(const ReadCase& c, std::ostream* os) {
  *os << "kind " << c.kind << " " << c.address << " x " << c.count;
}

class BuildReadRequestTest : public ::testing::TestWithParam<ReadCase> {};

TEST_P(BuildReadRequestTest, FrameAndExpectedAnswer) {
  const ReadCase& c = GetParam();
  ModbusTransaction transaction{};
  transaction.slave = 1;
  transaction.registerKind = c.kind;
  transaction.address = c.address;
  transaction.count = c.count;
  EXPECT_EQ(BuildReadRequest(&transaction), c.result);
  if (c.frame != nullptr) {
    EXPECT_EQ(RequestText(transaction), c.frame);
  }
  // A read request has a fixed size of 8 bytes: slave, function, two each for address and count,
  // and the CRC. A refusal must leave both lengths at 0.
  EXPECT_EQ(transaction.requestLength, c.result == kOk ? 8u : 0u);
  EXPECT_EQ(transaction.responseLength, c.expected_answer);
  EXPECT_EQ(IsRequestBuilt(transaction), c.result == kOk);
}

// Kind 0 takes the table from a five-digit reference and kinds 4 and 7 use six digits. So 30010 is
// input register address 9 (function 04) under kind 0, while 40001 under kind 7 is a coil at
// address 40000, 0x9C40. The rows around 9999, 49999 and 465535 pin the ends of the ranges. Eight
// coils fit in one data byte and a ninth needs a second, which moves the expected answer from 6 to
// 7 bytes.
INSTANTIATE_TEST_SUITE_P(
    Notation, BuildReadRequestTest,
    ::testing::Values(ReadCase{0, 40001, 2, kOk, "01 03 00 00 00 02 C4 0B", 9},
                      ReadCase{0, 30010, 1, kOk, "01 04 00 09 00 01 E1 C8", 7},
                      ReadCase{4, 300010, 1, kOk, "01 04 00 09 00 01 E1 C8", 7},
                      ReadCase{0, 100001, 1, kErrBadArgument, "", 0},
                      ReadCase{4, 100001, 1, kOk, "01 02 00 00 00 01 B9 CA", 6},
                      ReadCase{0, 1, 8, kOk, "01 01 00 00 00 08 3D CC", 6},
                      ReadCase{0, 1, 9, kOk, "01 01 00 00 00 09 FC 0C", 7},
                      ReadCase{0, 9999, 1, kOk, "01 01 27 0E 00 01 96 BD", 6},
                      ReadCase{0, 10000, 1, kErrBadArgument, "", 0},
                      ReadCase{0, 49999, 1, kOk, "01 03 27 0E 00 01 EF 7D", 7},
                      ReadCase{0, 50000, 1, kErrBadArgument, "", 0},
                      ReadCase{0, 0, 1, kErrBadArgument, "", 0},
                      ReadCase{4, 65535, 1, kOk, "01 01 FF FE 00 01 AC 2E", 6},
                      ReadCase{4, 465535, 1, kOk, "01 03 FF FE 00 01 D5 EE", 7},
                      // a coil in six-digit notation
                      ReadCase{7, 40001, 1, kOk, "01 01 9C 40 00 01 D2 4E", 6},
                      ReadCase{4, 465536, 1, kErrBadArgument, "", 0}));

// 125 registers give 3 + 250 + 2 = 255 bytes, just within the 256 bytes of an RTU frame. 128 coils
// need 16 data bytes, so 21 in all. One more of either is refused, as are zero and negative
// counts.
INSTANTIATE_TEST_SUITE_P(Counts, BuildReadRequestTest,
                         ::testing::Values(ReadCase{0, 40001, 125, kOk, nullptr, 255},
                                           ReadCase{0, 40001, 126, kErrWriteCount, nullptr, 0},
                                           ReadCase{0, 30001, 126, kErrWriteCount, nullptr, 0},
                                           ReadCase{0, 1, 128, kOk, nullptr, 21},
                                           ReadCase{0, 10001, 129, kErrWriteCount, nullptr, 0},
                                           ReadCase{0, 40001, 0, kErrWriteCount, nullptr, 0},
                                           ReadCase{0, 40001, -1, kErrWriteCount, nullptr, 0}));

TEST(BuildReadRequestTest, StandardExampleFrame) {
  // The read of three holding registers from slave 17 in the Modbus standard.
  ModbusTransaction transaction{};
  transaction.slave = 17;
  // Holding reference 40108 counts from 40001, so the address on the wire is 107, or 0x6B.
  transaction.address = 40108;
  transaction.count = 3;
  ASSERT_EQ(BuildReadRequest(&transaction), kOk);
  EXPECT_EQ(RequestText(transaction), "11 03 00 6B 00 03 76 87");
  // The builder derives the function from the reference and writes it back; the answer is later
  // checked against it.
  EXPECT_EQ(transaction.function, 3u);
}

TEST(BuildReadRequestTest, RefusalLeavesNoStaleFrameToSend) {
  ModbusTransaction transaction{};
  transaction.slave = 1;
  transaction.address = 40001;
  transaction.count = 1;
  ASSERT_EQ(BuildReadRequest(&transaction), kOk);
  // 20001 belongs to no table. The first build has left a complete frame in the record, so the
  // refusal must clear the lengths or a driver could send the earlier request again.
  transaction.address = 20001;
  EXPECT_EQ(BuildReadRequest(&transaction), kErrBadArgument);
  EXPECT_FALSE(IsRequestBuilt(transaction));
  EXPECT_EQ(RequestBodyLength(transaction), 0u);
  EXPECT_EQ(ExpectedAnswerBodyLength(transaction), 0u);
}

// One write request. Function 0 leaves the choice to the builder, by table and number of values;
// 16 asks for the multiple-register form even for one value.
struct WriteCase {
  int32_t kind;
  uint32_t function;
  int32_t address;
  std::vector<uint32_t> values;
  ErrorCode result;
  const char* frame;
};

void PrintTo(const WriteCase& c, std::ostream* os) {
  *os << "kind " << c.kind << " function " << c.function << " " << c.address << " x "
      << c.values.size();
}

class BuildWriteRequestTest : public ::testing::TestWithParam<WriteCase> {};

TEST_P(BuildWriteRequestTest, Frame) {
  const WriteCase& c = GetParam();
  ModbusTransaction transaction{};
  transaction.slave = 1;
  transaction.registerKind = c.kind;
  transaction.function = c.function;
  transaction.address = c.address;
  transaction.count = static_cast<int32_t>(c.values.size());
  for (size_t i = 0; i < c.values.size(); ++i) transaction.values[i] = c.values[i];
  EXPECT_EQ(BuildWriteRequest(&transaction), c.result);
  EXPECT_EQ(RequestText(transaction), c.frame);
  // The answer to a write has 8 bytes for single and multiple writes alike, since it repeats the
  // address with either the value or the count.
  EXPECT_EQ(transaction.responseLength, c.result == kOk ? 8u : 0u);
}

// Ten coils are packed lowest bit first: 1,0,1,1,0,0,0,0 becomes 0x0D and the remaining 1,1
// becomes 0x03. A single coil is sent as FF 00 for any nonzero value, here 7, and as 00 00 for
// zero. A register keeps the low 16 bits, so 0x12345 goes out as 23 45. Input registers and
// discrete inputs cannot be written, and an empty list is refused by its count.
INSTANTIATE_TEST_SUITE_P(
    Notation, BuildWriteRequestTest,
    ::testing::Values(
        WriteCase{0, 0, 40010, {0x1234}, kOk, "01 06 00 09 12 34 54 BF"},
        WriteCase{0, 16, 40010, {0x1234}, kOk, "01 10 00 09 00 01 02 12 34 AB BE"},
        WriteCase{0, 0, 1, {1, 0, 1, 1, 0, 0, 0, 0, 1, 1}, kOk, "01 0F 00 00 00 0A 02 0D 03 A1 A9"},
        WriteCase{0, 0, 5, {7}, kOk, "01 05 00 04 FF 00 CD FB"},
        WriteCase{0, 0, 5, {0}, kOk, "01 05 00 04 00 00 8C 0B"},
        WriteCase{0, 0, 40010, {0x12345}, kOk, "01 06 00 09 23 45 81 0B"},
        WriteCase{4, 0, 40001, {1}, kOk, "01 05 9C 40 FF 00 A3 BE"},  // six-digit coil
        WriteCase{7, 0, 400010, {0x1234}, kOk, "01 06 00 09 12 34 54 BF"},
        WriteCase{0, 0, 400010, {1}, kErrBadArgument, ""},
        WriteCase{0, 0, 30001, {1}, kErrBadArgument, ""},
        WriteCase{0, 0, 10001, {1}, kErrBadArgument, ""},
        WriteCase{0, 0, 40001, {}, kErrWriteCount, ""}));

TEST(BuildWriteRequestTest, CountLimits) {
  struct Limit {
    int32_t address;
    int32_t count;
    ErrorCode result;
    uint32_t request_length;
  };
  // The 7 bytes are slave, function, address, count and byte count; the 2 are the CRC. 123
  // registers make 255 bytes, while 124 would make 257 and no longer fit in an RTU frame. 128
  // coils take 16 data bytes.
  const Limit limits[] = {{40001, 123, kOk, 7 + 246 + 2},
                          {40001, 124, kErrWriteCount, 0},
                          {1, 128, kOk, 7 + 16 + 2},
                          {1, 129, kErrWriteCount, 0}};
  for (const Limit& limit : limits) {
    ModbusTransaction transaction{};
    transaction.slave = 1;
    transaction.address = limit.address;
    transaction.count = limit.count;
    EXPECT_EQ(BuildWriteRequest(&transaction), limit.result)
        << limit.address << " x " << limit.count;
    EXPECT_EQ(transaction.requestLength, limit.request_length);
  }
}

// The record as a driver has it after reading holding register 40001 of slave 1.
ModbusTransaction ReadOfOneRegister() {
  ModbusTransaction transaction{};
  transaction.slave = 1;
  transaction.address = 40001;
  transaction.count = 1;
  // Besides the frame this sets function 3 and an expected answer of 7 bytes, which the answer
  // tests below rely on.
  BuildReadRequest(&transaction);
  return transaction;
}

struct AnswerCase {
  const char* answer;
  ErrorCode result;
};

void PrintTo(const AnswerCase& c, std::ostream* os) { *os << c.answer; }

class AcceptRtuAnswerTest : public ::testing::TestWithParam<AnswerCase> {};

// A refused answer must not be decoded, so valueCount stays 0 and a caller cannot take bytes from
// a wrong frame for a reading.
TEST_P(AcceptRtuAnswerTest, ChecksBeforeDecoding) {
  ModbusTransaction transaction = ReadOfOneRegister();
  ASSERT_EQ(RequestText(transaction), "01 03 00 00 00 01 84 0A");
  const uint32_t received = Receive(&transaction, GetParam().answer);
  EXPECT_EQ(AcceptRtuAnswer(&transaction, received), GetParam().result);
  EXPECT_EQ(transaction.exceptionFlag, 0u);
  if (GetParam().result == kOk) {
    EXPECT_EQ(transaction.values[0], 123u);
    EXPECT_EQ(transaction.valueCount, 1);
  } else {
    EXPECT_EQ(transaction.valueCount, 0);
  }
}

// The answers from the wrong slave and with the wrong function carry a CRC that matches their
// bytes, so they get past the CRC check and fail for the intended reason. The 5-byte answer with
// function 0x83 is shorter than the 7 bytes expected; with its CRC broken it does not count as an
// exception either, and is reported as a timeout.
INSTANTIATE_TEST_SUITE_P(
    Answers, AcceptRtuAnswerTest,
    ::testing::Values(AnswerCase{"01 03 02 00 7B F8 67", kOk},
                      AnswerCase{"01 03 02 00 7B F8 68", kErrModbusCrc},
                      AnswerCase{"02 03 02 00 7B BC 67", kErrModbusSlave},
                      AnswerCase{"01 04 02 00 7B F9 13", kErrModbusFunction},
                      // byte count 4 where one register was asked for
                      AnswerCase{"01 03 04 00 7B 18 66", kErrModbusFunction},
                      AnswerCase{"01 03 01 00 7B 08 67", kErrModbusFunction},
                      // an exception answer with a broken CRC, and a short answer
                      AnswerCase{"01 83 02 C0 F0", kErrModbusTimeout},
                      AnswerCase{"01 03 02", kErrModbusTimeout}));

TEST(AcceptRtuAnswerTest, ExceptionAnswerIsKeptInTheRecord) {
  ModbusTransaction transaction = ReadOfOneRegister();
  const uint32_t received = Receive(&transaction, "01 83 02 C0 F1");
  EXPECT_TRUE(IsRtuException(transaction, received));
  EXPECT_EQ(AcceptRtuAnswer(&transaction, received), kErrModbusException);
  EXPECT_EQ(transaction.exceptionFlag, 1u);
  EXPECT_EQ(transaction.exceptionCode, 2);
  // The length drops from the expected 7 to the 5 bytes that came, so the record shows the
  // exception frame without leftover bytes.
  EXPECT_EQ(transaction.responseLength, 5u);
  EXPECT_EQ(ResponseText(transaction), "01 83 02 C0 F1");
}

TEST(AcceptRtuAnswerTest, ExceptionNeedsItsWholeFrame) {
  ModbusTransaction transaction = ReadOfOneRegister();
  Receive(&transaction, "01 83 02 C0 F1");
  // The buffer holds the whole frame, but with 4 bytes reported as received its CRC is incomplete.
  EXPECT_FALSE(IsRtuException(transaction, 4));
  // An exception repeats the requested function with the top bit set. For function 4 that is 0x84,
  // so the 0x83 in the buffer belongs to another request.
  transaction.function = 4;
  EXPECT_FALSE(IsRtuException(transaction, 5));
}

TEST(ParseResponseTest, DecodesRegistersBigEndian) {
  ModbusTransaction transaction{};
  transaction.slave = 1;
  transaction.address = 40001;
  transaction.count = 2;
  ASSERT_EQ(BuildReadRequest(&transaction), kOk);
  const uint32_t received = Receive(&transaction, "01 03 04 00 01 FF FF AA 43");
  ASSERT_EQ(AcceptRtuAnswer(&transaction, received), kOk);
  EXPECT_EQ(transaction.values[0], 1u);
  // FF FF stays 65535 in the record. Reading it as a signed value is left to the code that knows
  // the value type of the tag.
  EXPECT_EQ(transaction.values[1], 65535u);
  EXPECT_EQ(transaction.valueCount, 2);
}

TEST(ParseResponseTest, DecodesBitsLeastSignificantFirst) {
  ModbusTransaction transaction{};
  transaction.slave = 1;
  transaction.address = 1;
  transaction.count = 10;
  ASSERT_EQ(BuildReadRequest(&transaction), kOk);
  const uint32_t received = Receive(&transaction, "01 01 02 0D 03 FD 6D");
  ASSERT_EQ(AcceptRtuAnswer(&transaction, received), kOk);
  // 0x0D is 1101 in binary, read from the lowest bit as 1,0,1,1 and then four zeros; 0x03 gives
  // the last two ones. Decoding stops at the requested count of 10, so the six padding bits add no
  // values.
  const uint32_t expected[] = {1, 0, 1, 1, 0, 0, 0, 0, 1, 1};
  for (int i = 0; i < 10; ++i) EXPECT_EQ(transaction.values[i], expected[i]) << i;
  EXPECT_EQ(transaction.valueCount, 10);
}

TEST(ParseResponseTest, SingleCoil) {
  const struct {
    const char* answer;
    uint32_t value;
  } cases[] = {{"01 01 01 01 90 48", 1}, {"01 01 01 00 51 88", 0}};
  for (const auto& c : cases) {
    ModbusTransaction transaction{};
    transaction.slave = 1;
    transaction.address = 1;
    transaction.count = 1;
    // The 9 is neither coil state, so a value left untouched by the decoder would show up, also in
    // the case that expects 0.
    transaction.values[0] = 9;
    ASSERT_EQ(BuildReadRequest(&transaction), kOk);
    const uint32_t received = Receive(&transaction, c.answer);
    ASSERT_EQ(AcceptRtuAnswer(&transaction, received), kOk) << c.answer;
    EXPECT_EQ(transaction.values[0], c.value) << c.answer;
  }
}

// The echo passes the same checks as a read answer but carries nothing to decode, so values still
// holds what was written.
TEST(ParseResponseTest, WriteEchoLeavesTheValues) {
  ModbusTransaction transaction{};
  transaction.slave = 1;
  transaction.address = 40010;
  transaction.count = 1;
  transaction.values[0] = 0x1234;
  ASSERT_EQ(BuildWriteRequest(&transaction), kOk);
  const uint32_t received = Receive(&transaction, "01 06 00 09 12 34 54 BF");
  EXPECT_EQ(AcceptRtuAnswer(&transaction, received), kOk);
  EXPECT_EQ(transaction.values[0], 0x1234u);
}

TEST(ParseResponseTest, RefusesFunctionsItCannotDecode) {
  ModbusTransaction transaction = ReadOfOneRegister();
  Receive(&transaction, "01 83 02 C0 F1");
  // ParseResponse is called without an Accept function before it, so the length has to be set by
  // hand. A length of 1 further down ends before the function byte.
  transaction.responseLength = 5;
  EXPECT_EQ(ParseResponse(&transaction), kErrModbusFunction);
  Receive(&transaction, "01 07 00 00 00");
  EXPECT_EQ(ParseResponse(&transaction), kErrModbusFunction);
  transaction.responseLength = 1;
  EXPECT_EQ(ParseResponse(&transaction), kErrModbusFunction);
}

// Modbus TCP carries the same bytes without the CRC, so the lengths 8 and 7 become 6 and 5. A
// record that was never built must give 0, as taking 2 from an unsigned 0 would wrap to a huge
// length.
TEST(TcpBodyTest, RequestBodyIsTheFrameWithoutItsCrc) {
  ModbusTransaction transaction = ReadOfOneRegister();
  ASSERT_EQ(RequestBodyLength(transaction), 6u);
  EXPECT_EQ(HexText(transaction.request, RequestBodyLength(transaction)), "01 03 00 00 00 01");
  EXPECT_EQ(ExpectedAnswerBodyLength(transaction), 5u);
  const ModbusTransaction never_built{};
  EXPECT_EQ(RequestBodyLength(never_built), 0u);
  EXPECT_FALSE(IsRequestBuilt(never_built));
}

// An answer body as it comes over TCP, and the same answer with the CRC that the Accept function
// appends. The RTU form is expected for refused answers too.
struct TcpCase {
  const char* body;
  ErrorCode result;
  const char* rtu_form;
};

void PrintTo(const TcpCase& c, std::ostream* os) { *os << c.body; }

class AcceptTcpAnswerTest : public ::testing::TestWithParam<TcpCase> {};

TEST_P(AcceptTcpAnswerTest, ChecksAndKeepsTheAnswerInRtuForm) {
  ModbusTransaction transaction = ReadOfOneRegister();
  const uint32_t body_length = Receive(&transaction, GetParam().body);
  EXPECT_EQ(AcceptTcpAnswer(&transaction, body_length), GetParam().result);
  EXPECT_EQ(ResponseText(transaction), GetParam().rtu_form);
  EXPECT_EQ(transaction.values[0], GetParam().result == kOk ? 123u : 0u);
}

// A 3-byte body has the length of an exception, but counts as one only if the function has its top
// bit set: 83 does and 03 does not. The last row claims 4 data bytes where one register, 2 bytes,
// was asked for.
INSTANTIATE_TEST_SUITE_P(
    Answers, AcceptTcpAnswerTest,
    ::testing::Values(TcpCase{"01 03 02 00 7B", kOk, "01 03 02 00 7B F8 67"},
                      TcpCase{"01 83 02", kErrModbusException, "01 83 02 C0 F1"},
                      TcpCase{"02 03 02 00 7B", kErrModbusSlave, "02 03 02 00 7B BC 67"},
                      TcpCase{"01 04 02 00 7B", kErrModbusFunction, "01 04 02 00 7B F9 13"},
                      // a length of 3 that is no exception, and a wrong byte count
                      TcpCase{"01 03 02", kErrModbusFunction, "01 03 02 A1 31"},
                      TcpCase{"01 03 04 00 7B", kErrModbusFunction, "01 03 04 00 7B 18 66"}));

TEST(AcceptTcpAnswerTest, ExceptionCode) {
  ModbusTransaction transaction = ReadOfOneRegister();
  const uint32_t body_length = Receive(&transaction, "01 83 02");
  EXPECT_TRUE(IsTcpException(transaction, body_length));
  ASSERT_EQ(AcceptTcpAnswer(&transaction, body_length), kErrModbusException);
  EXPECT_EQ(transaction.exceptionFlag, 1u);
  EXPECT_EQ(transaction.exceptionCode, 2);
  // Lengths at both ends are refused: an empty body has no function to check, and one as long as
  // the frame capacity leaves no room for the appended CRC.
  EXPECT_EQ(AcceptTcpAnswer(&transaction, 0), kErrModbusFunction);
  EXPECT_EQ(AcceptTcpAnswer(&transaction, kModbusFrameCapacity), kErrModbusFunction);
}

TEST(LocalRegisterTest, OnlyTheUptimeIsThirtyTwoBits) {
  EXPECT_TRUE(IsLocal32BitRegister(40109));
  EXPECT_EQ(LocalRegisterValueType(40109), kLocalValueTypeUlong);
  // The neighbours, and the same number in the input range, must stay 16-bit: the match is on the
  // full reference, not on its last digits.
  for (int32_t address : {40108, 40110, 30109}) {
    EXPECT_FALSE(IsLocal32BitRegister(address)) << address;
    EXPECT_EQ(LocalRegisterValueType(address), kLocalValueTypeInt) << address;
  }
}

}  // namespace
