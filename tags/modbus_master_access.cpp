/*
 * Builds Modbus request frames from reference addresses and turns the answers back into values,
 * all inside one transaction record. A builder looks up the address range, checks the count,
 * writes the frame and stores the answer length it expects. A driver then exchanges the bytes and
 * hands the received length to AcceptRtuAnswer or AcceptTcpAnswer, which check the header before
 * decoding. Decoding relies on the count, slave and function left from building, so these must
 * stay unchanged between the two steps.
 */
#include "tags/modbus_master_access.h"

#include <algorithm>

#include "runtime/checksums.h"
#include "tags/modbus_protocol.h"

namespace {

constexpr int32_t kSixDigitNotation = 4;  // registerKind 4 and above
constexpr int32_t kLocalUptimeRegister = 40109;

// One range of the reference notation: [first, last] maps onto protocol
// addresses from 0, read with read_function; writable ranges also name the
// single and multiple write functions.
struct ReferenceRange {
  int32_t first;
  int32_t last;
  uint8_t read_function;
  uint8_t single_write;  // 0: not writable
  uint8_t multiple_write;
};

constexpr ReferenceRange kFiveDigitRanges[] = {
    {1, 9999, kModbusReadCoils, kModbusWriteSingleCoil, kModbusWriteMultipleCoils},
    {10001, 19999, kModbusReadDiscreteInputs, 0, 0},
    {30001, 39999, kModbusReadInputRegisters, 0, 0},
    {40001, 49999, kModbusReadHoldingRegisters, kModbusWriteSingleRegister,
     kModbusWriteMultipleRegisters},
};

constexpr ReferenceRange kSixDigitRanges[] = {
    {1, 65535, kModbusReadCoils, kModbusWriteSingleCoil, kModbusWriteMultipleCoils},
    {100001, 165535, kModbusReadDiscreteInputs, 0, 0},
    {300001, 365535, kModbusReadInputRegisters, 0, 0},
    {400001, 465535, kModbusReadHoldingRegisters, kModbusWriteSingleRegister,
     kModbusWriteMultipleRegisters},
};

// The same number can name different things in the two notations: 10001 is discrete input 0 with
// kind 0 but coil 10000 with kind 4. Numbers in a gap, such as 20000 in five-digit notation, give
// nullptr. The result points into a static table and is not to be freed.
const ReferenceRange* FindRange(int32_t register_kind, int32_t address) {
  const bool six_digit = register_kind >= kSixDigitNotation;
  const ReferenceRange* ranges = six_digit ? kSixDigitRanges : kFiveDigitRanges;
  // Both tables must keep exactly four entries, as this bound serves either one.
  for (int i = 0; i < 4; ++i) {
    if (address >= ranges[i].first && address <= ranges[i].last) return &ranges[i];
  }
  return nullptr;
}

bool IsBitFunction(uint32_t function) {
  return function == kModbusReadCoils || function == kModbusReadDiscreteInputs;
}

bool IsRegisterReadFunction(uint32_t function) {
  return function == kModbusReadHoldingRegisters || function == kModbusReadInputRegisters;
}

bool IsWriteEcho(uint32_t function) {
  return function == kModbusWriteSingleCoil || function == kModbusWriteSingleRegister ||
         function == kModbusWriteMultipleCoils || function == kModbusWriteMultipleRegisters;
}

// Rounds up to whole bytes: 8 bits take 1 byte, 9 bits take (9 + 7) / 8 = 2.
uint32_t BitBytes(int32_t count) { return static_cast<uint32_t>(count + 7) / 8; }

int32_t ReadLimit(uint8_t function) {
  if (IsBitFunction(function)) {
    return std::min(kModbusMaxTransactionValues, kModbusMaxReadBits);
  }
  return kModbusMaxReadRegisters;
}

int32_t WriteLimit(uint32_t function) {
  if (function == kModbusWriteMultipleRegisters) return kModbusMaxWriteRegisters;
  if (function == kModbusWriteMultipleCoils) {
    return std::min(kModbusMaxTransactionValues, kModbusMaxWriteBits);
  }
  // Single writes and functions chosen by the caller are bounded only by the size of the record's
  // value array.
  return kModbusMaxTransactionValues;
}

// Appends to a frame under construction; every frame built here is far
// below the record's capacity, so the writer needs no bound of its own.
class FrameWriter {
 public:
  // A nonzero starting length continues a frame already in the buffer; AcceptTcpAnswer uses this
  // to append a CRC behind a received body.
  explicit FrameWriter(uint8_t* frame, uint32_t length = 0) : frame_(frame), length_(length) {}
  void Byte(uint32_t value) { frame_[length_++] = static_cast<uint8_t>(value & 0xFF); }
  void Word(uint32_t value) {
    Byte(value >> 8);
    Byte(value);
  }
  // Must be the last call on a frame, since it covers everything written so far. The CRC goes out
  // low byte first, the opposite of Word.
  void Crc() {
    const uint16_t crc = ModbusCrc16(frame_, length_);
    Byte(crc);
    Byte(crc >> 8);
  }
  uint32_t Length() const { return length_; }

 private:
  uint8_t* frame_;
  uint32_t length_;
};

// Clearing both lengths keeps a request left from an earlier use of the record from being sent:
// IsRequestBuilt is then false.
ErrorCode Refuse(ModbusTransaction* transaction, ErrorCode code) {
  transaction->requestLength = 0;
  transaction->responseLength = 0;
  return code;
}

void WriteCoilBits(const ModbusTransaction& transaction, FrameWriter* frame) {
  const int32_t count = transaction.count;
  for (uint32_t byte_index = 0; byte_index < BitBytes(count); ++byte_index) {
    uint32_t packed = 0;
    for (int32_t bit = 0; bit < 8; ++bit) {
      const int32_t i = static_cast<int32_t>(byte_index) * 8 + bit;
      // The first value goes into the lowest bit. With 10 coils the second byte carries values 8
      // and 9 in bits 0 and 1, and the bound on i leaves its other six bits 0 without reading past
      // count.
      if (i < count && transaction.values[i] != 0) packed |= 1u << bit;
    }
    frame->Byte(packed);
  }
}

void WriteWritePayload(const ModbusTransaction& transaction, FrameWriter* frame) {
  const uint32_t count = static_cast<uint32_t>(transaction.count);
  switch (transaction.function) {
    case kModbusWriteSingleCoil:
      frame->Word(transaction.values[0] != 0 ? kModbusCoilOn : 0);
      break;
    case kModbusWriteSingleRegister:
      frame->Word(transaction.values[0]);
      break;
    case kModbusWriteMultipleCoils:
      frame->Word(count);
      frame->Byte(BitBytes(transaction.count));
      WriteCoilBits(transaction, frame);
      break;
    case kModbusWriteMultipleRegisters:
      frame->Word(count);
      // Fits in one byte because WriteLimit stops at 123 registers, which is 246 bytes.
      frame->Byte(2 * count);
      for (uint32_t i = 0; i < count; ++i) frame->Word(transaction.values[i]);
      break;
    default:
      break;  // a function the caller chose: address only
  }
}

// Reads two bytes past the covered ones, so the caller must first make sure that covered + 2 bytes
// lie within the frame.
bool HasCrcOf(const uint8_t* frame, uint32_t covered) {
  const uint16_t crc = ModbusCrc16(frame, covered);
  return frame[covered] == (crc & 0xFF) && frame[covered + 1] == (crc >> 8);
}

// The function byte a slave uses to refuse the request: a read with function 3 is refused with
// 0x83.
uint32_t ExceptionFunction(const ModbusTransaction& transaction) {
  return (transaction.function | kModbusExceptionBit) & 0xFF;
}

// The header checks every answer passes, over its first two bytes.
ErrorCode CheckSlaveAndFunction(const ModbusTransaction& transaction) {
  if (transaction.response[0] != (transaction.slave & 0xFF)) return kErrModbusSlave;
  if (transaction.response[1] != (transaction.function & 0xFF)) return kErrModbusFunction;
  return kOk;
}

ErrorCode DecodeRegisters(ModbusTransaction* transaction, uint32_t body_length) {
  const uint8_t* answer = transaction->response;
  const uint32_t byte_count = answer[2];
  // The byte count has to match the request exactly and also lie within the bytes present, so a
  // slave's count alone never decides how far the loop reads. Three registers need a count of 6
  // and a body of at least 9 bytes.
  if (byte_count != 2 * static_cast<uint32_t>(transaction->count) || 3 + byte_count > body_length) {
    return kErrModbusFunction;
  }
  for (int32_t k = 0; k < transaction->count; ++k) {
    // High byte first: 0x12 0x34 gives 18 * 256 + 52 = 4660.
    transaction->values[k] = answer[3 + 2 * k] * 256u + answer[4 + 2 * k];
  }
  transaction->valueCount = transaction->count;
  return kOk;
}

ErrorCode DecodeBits(ModbusTransaction* transaction, uint32_t body_length) {
  const uint8_t* answer = transaction->response;
  const uint32_t byte_count = answer[2];
  if (byte_count != BitBytes(transaction->count) || 3 + byte_count > body_length) {
    return kErrModbusFunction;
  }
  // For a single bit, any nonzero data byte counts as 1, not just one with bit 0 set.
  if (transaction->count == 1) {
    transaction->values[0] = answer[3] != 0 ? 1 : 0;
  } else {
    for (int32_t i = 0; i < transaction->count; ++i) {
      // Value 9 comes from the second data byte, answer[4], shifted right by 1.
      transaction->values[i] = (answer[3 + i / 8] >> (i % 8)) & 1u;
    }
  }
  transaction->valueCount = transaction->count;
  return kOk;
}

// Decodes an answer whose unit id and PDU are the first body_length bytes.
ErrorCode DecodeAnswerBody(ModbusTransaction* transaction, uint32_t body_length) {
  if (body_length < 2) return kErrModbusFunction;
  const uint32_t function = transaction->response[1];
  // The function is taken from the answer, not from the request. An echo carries no data to
  // decode, so values and valueCount stay as they were.
  if (IsWriteEcho(function)) return kOk;
  if (!IsBitFunction(function) && !IsRegisterReadFunction(function)) return kErrModbusFunction;
  // count is tested again here because ParseResponse can be called on a record that no builder has
  // checked, and count drives the writes into values.
  if (body_length < 3 || transaction->count < 1 ||
      transaction->count > kModbusMaxTransactionValues) {
    return kErrModbusFunction;
  }
  return IsBitFunction(function) ? DecodeBits(transaction, body_length)
                                 : DecodeRegisters(transaction, body_length);
}

// The caller must already have recognised an exception answer of at least three bytes. Shortening
// responseLength to 5 makes the record describe the exception frame instead of the expected
// answer.
void MarkException(ModbusTransaction* transaction) {
  transaction->exceptionFlag = 1;
  transaction->exceptionCode = transaction->response[2];
  transaction->responseLength = kModbusExceptionRtuLength;
}

}  // namespace

bool ResolveReadAddress(int32_t register_kind, int32_t address, uint8_t* function,
                        uint16_t* protocol_address) {
  const ReferenceRange* range = FindRange(register_kind, address);
  // Both outputs are left untouched when no range matches.
  if (range == nullptr) return false;
  *function = range->read_function;
  *protocol_address = static_cast<uint16_t>(address - range->first);
  return true;
}

ErrorCode BuildReadRequest(ModbusTransaction* transaction) {
  const ReferenceRange* range = FindRange(transaction->registerKind, transaction->address);
  if (range == nullptr) return Refuse(transaction, kErrBadArgument);
  const int32_t count = transaction->count;
  if (count < 1 || count > ReadLimit(range->read_function)) {
    return Refuse(transaction, kErrWriteCount);
  }
  transaction->function = range->read_function;

  FrameWriter frame(transaction->request);
  frame.Byte(transaction->slave);
  frame.Byte(transaction->function);
  // Reference 40010 with kind 0 becomes protocol address 9. Within either table the difference is
  // at most 65534, so it fits the 16-bit field.
  frame.Word(static_cast<uint32_t>(transaction->address - range->first));
  frame.Word(static_cast<uint32_t>(count));
  frame.Crc();
  transaction->requestLength = frame.Length();

  const uint32_t data_bytes =
      IsBitFunction(transaction->function) ? BitBytes(count) : 2 * static_cast<uint32_t>(count);
  // Slave, function and byte count precede the data: 10 registers give 3 + 20 + 2 = 25 bytes, and
  // 10 coils give 3 + 2 + 2 = 7.
  transaction->responseLength = 3 + data_bytes + kModbusRtuCrcLength;
  return kOk;
}

ErrorCode BuildWriteRequest(ModbusTransaction* transaction) {
  const ReferenceRange* range = FindRange(transaction->registerKind, transaction->address);
  // A zero single_write marks discrete inputs and input registers, which are read-only.
  if (range == nullptr || range->single_write == 0) return Refuse(transaction, kErrBadArgument);
  const int32_t count = transaction->count;
  uint32_t function = transaction->function;
  // The function is settled before the count check because the limit depends on it. It is also
  // stored in the record, so a record reused for another write keeps that function unless the
  // caller sets it back to 0.
  if (function == 0) function = count == 1 ? range->single_write : range->multiple_write;
  if (count < 1 || count > WriteLimit(function)) return Refuse(transaction, kErrWriteCount);
  transaction->function = function;

  FrameWriter frame(transaction->request);
  frame.Byte(transaction->slave);
  frame.Byte(transaction->function);
  frame.Word(static_cast<uint32_t>(transaction->address - range->first));
  WriteWritePayload(*transaction, &frame);
  frame.Crc();
  transaction->requestLength = frame.Length();
  transaction->responseLength = kModbusWriteEchoRtuLength;
  return kOk;
}

bool IsRequestBuilt(const ModbusTransaction& transaction) {
  return transaction.requestLength >= 2 + kModbusRtuCrcLength &&
         transaction.requestLength <= kModbusFrameCapacity;
}

uint32_t RequestBodyLength(const ModbusTransaction& transaction) {
  return IsRequestBuilt(transaction) ? transaction.requestLength - kModbusRtuCrcLength : 0;
}

uint32_t ExpectedAnswerBodyLength(const ModbusTransaction& transaction) {
  const uint32_t expected = transaction.responseLength;
  // The lower bound keeps the unsigned subtraction below from wrapping. A write echo of 8 bytes
  // gives 6.
  if (expected < 2 + kModbusRtuCrcLength || expected > kModbusFrameCapacity) return 0;
  return expected - kModbusRtuCrcLength;
}

ErrorCode CheckRtuResponse(const ModbusTransaction& transaction) {
  const uint32_t length = transaction.responseLength;
  if (length < 2 + kModbusRtuCrcLength || length > kModbusFrameCapacity ||
      !HasCrcOf(transaction.response, length - kModbusRtuCrcLength)) {
    return kErrModbusCrc;
  }
  // Reached only with a matching CRC, so a damaged slave or function byte is reported as a CRC
  // error rather than as an answer from another slave.
  return CheckSlaveAndFunction(transaction);
}

bool IsRtuException(const ModbusTransaction& transaction, uint32_t received) {
  if (received < kModbusExceptionRtuLength || received > kModbusFrameCapacity) return false;
  const uint8_t* answer = transaction.response;
  // Bytes received after the five of the exception frame are ignored.
  return answer[0] == (transaction.slave & 0xFF) && answer[1] == ExceptionFunction(transaction) &&
         HasCrcOf(answer, 3);
}

bool IsTcpException(const ModbusTransaction& transaction, uint32_t body_length) {
  if (body_length < 3 || body_length > kModbusFrameCapacity) return false;
  return transaction.response[0] == (transaction.slave & 0xFF) &&
         transaction.response[1] == ExceptionFunction(transaction);
}

ErrorCode ParseResponse(ModbusTransaction* transaction) {
  const uint32_t length = transaction->responseLength;
  // Guarantees that removing the CRC length cannot wrap below zero; DecodeAnswerBody rejects
  // bodies that are still too short.
  if (length < kModbusRtuCrcLength || length > kModbusFrameCapacity) return kErrModbusFunction;
  return DecodeAnswerBody(transaction, length - kModbusRtuCrcLength);
}

ErrorCode AcceptRtuAnswer(ModbusTransaction* transaction, uint32_t received) {
  // For a built request the shortest normal answer has 6 bytes (one bit: 3 + 1 + 2), so a 5-byte
  // exception never counts as complete and reaches the test below.
  if (received >= transaction->responseLength && transaction->responseLength > 0) {
    const ErrorCode check = CheckRtuResponse(*transaction);
    return check != kOk ? check : ParseResponse(transaction);
  }
  if (IsRtuException(*transaction, received)) {
    MarkException(transaction);
    return kErrModbusException;
  }
  return kErrModbusTimeout;
}

ErrorCode AcceptTcpAnswer(ModbusTransaction* transaction, uint32_t body_length) {
  // The upper bound leaves room in response for the CRC appended next.
  if (body_length < 2 || body_length > kModbusFrameCapacity - kModbusRtuCrcLength) {
    return kErrModbusFunction;
  }
  FrameWriter frame(transaction->response, body_length);
  frame.Crc();
  transaction->responseLength = frame.Length();
  // Has to come before CheckSlaveAndFunction, which would report the changed function byte of an
  // exception as a wrong function.
  if (IsTcpException(*transaction, body_length)) {
    MarkException(transaction);
    return kErrModbusException;
  }
  const ErrorCode check = CheckSlaveAndFunction(*transaction);
  // Decodes directly without a CRC check, since the CRC was computed from these same bytes a
  // moment ago.
  return check != kOk ? check : DecodeAnswerBody(transaction, body_length);
}

bool IsLocal32BitRegister(int32_t address) { return address == kLocalUptimeRegister; }

// Only the first register of the pair is recognised: 40110 gives kLocalValueTypeInt here and false
// from IsLocal32BitRegister.
int32_t LocalRegisterValueType(int32_t address) {
  return address == kLocalUptimeRegister ? kLocalValueTypeUlong : kLocalValueTypeInt;
}
