/*
 * Turns raw request bytes into a transaction record, with parsing and checking kept apart. Parsing
 * picks the address form by function, stores the frame with a fresh CRC and then reads address,
 * count and values from that stored copy. It also succeeds for a frame that is too short or has a
 * count out of range, so a caller needs the separate check before it relies on the count. The
 * reader of write values serves the parser as well and bounds its accesses by the stored length.
 */
#include "modbus_slave/modbus_request.h"

#include <algorithm>
#include <cstring>

#include "runtime/checksums.h"
#include "tags/modbus_protocol.h"

namespace {

// slave, function, address (2), count or value (2).
constexpr uint32_t kFixedRequestBody = 6;
// ... then the byte count of functions 15 and 16, and their data.
constexpr uint32_t kByteCountOffset = 6;
constexpr uint32_t kWriteDataOffset = 7;
// slave, 20, L (2), then L bytes.
constexpr uint32_t kConfigurationHeader = 4;

// How one function's protocol address becomes a reference address: up to
// `last_five_digit` in five-digit notation, above it in six-digit notation.
struct AddressForm {
  uint8_t function;
  int32_t last_five_digit;
  int32_t five_digit_base;
  int32_t five_digit_kind;
  int32_t six_digit_base;
  int32_t six_digit_kind;
};

// A read of holding register 5999 becomes 5999 + 40001 = 46000, kind 3; a read of 12000 is past
// 11999 and becomes 412001, kind 7. Writes switch earlier, so a write to 10000 already becomes
// 410001.
constexpr AddressForm kAddressForms[] = {
    {kModbusReadCoils, 9999, 1, 0, 1, 4},
    {kModbusReadDiscreteInputs, 9999, 10001, 1, 100001, 5},
    // Reads reach 40001-52000, which covers the tag registers 46000-51999.
    {kModbusReadHoldingRegisters, 11999, 40001, 3, 400001, 7},
    {kModbusReadInputRegisters, 9999, 30001, 2, 300001, 6},
    {kModbusWriteSingleCoil, 9999, 1, 0, 1, 4},
    {kModbusWriteSingleRegister, 9999, 40001, 3, 400001, 7},
    {kModbusWriteMultipleCoils, 9999, 1, 0, 1, 4},
    {kModbusWriteMultipleRegisters, 9999, 40001, 3, 400001, 7},
};

const AddressForm* FindAddressForm(uint32_t function) {
  for (const AddressForm& form : kAddressForms) {
    if (form.function == function) return &form;
  }
  return nullptr;
}

uint32_t Word(const uint8_t* bytes) { return static_cast<uint32_t>(bytes[0] << 8 | bytes[1]); }

// A stored length below 2 gives 0 instead of wrapping to a huge unsigned value.
uint32_t BodyLength(const ModbusTransaction& record) {
  return record.requestLength >= 2 ? record.requestLength - 2 : 0;
}

// Writes length + 2 bytes, so the caller must have limited length first. The CRC goes low byte
// first, as RTU sends it.
void StoreFrame(const uint8_t* bytes, uint32_t length, ModbusTransaction* record) {
  memcpy(record->request, bytes, length);
  const uint16_t crc = ModbusCrc16(bytes, length);
  record->request[length] = static_cast<uint8_t>(crc & 0xFF);
  record->request[length + 1] = static_cast<uint8_t>(crc >> 8);
  record->requestLength = length + 2;
}

void ParseAddress(const AddressForm& form, uint32_t protocol_address, ModbusTransaction* record) {
  const int32_t address = static_cast<int32_t>(protocol_address);
  const bool five_digit = address <= form.last_five_digit;
  record->address = address + (five_digit ? form.five_digit_base : form.six_digit_base);
  record->registerKind = five_digit ? form.five_digit_kind : form.six_digit_kind;
}

// Only the values are capped: a write of 200 coils keeps count 200 but stores the first 128. Frame
// and record are the same object in the call below, which works because the values are read from
// the request bytes, not from the fields written here.
void ParseWriteValues(const ModbusTransaction& frame, ModbusTransaction* record) {
  const int32_t kept = std::min(record->count, kModbusMaxTransactionValues);
  for (int32_t i = 0; i < kept; ++i) record->values[i] = RequestWriteValue(frame, i);
  record->valueCount = kept;
}

void ParseFields(const AddressForm& form, uint32_t length, ModbusTransaction* record) {
  const uint8_t* frame = record->request;
  if (length < kFixedRequestBody) return;
  ParseAddress(form, Word(frame + 2), record);
  const uint32_t quantity = Word(frame + 4);
  switch (form.function) {
    case kModbusWriteSingleCoil:
      record->count = 1;
      // Only the high byte decides: FF 00 gives 1, 00 00 gives 0.
      record->values[0] = frame[4] != 0 ? 1 : 0;
      record->valueCount = 1;
      break;
    case kModbusWriteSingleRegister:
      record->count = 1;
      record->values[0] = quantity;
      record->valueCount = 1;
      break;
    case kModbusWriteMultipleCoils:
    case kModbusWriteMultipleRegisters:
      record->count = static_cast<int32_t>(quantity);
      ParseWriteValues(*record, record);
      break;
    default:
      record->count = static_cast<int32_t>(quantity);
      break;
  }
}

bool CountWithin(int32_t count, int32_t limit) { return count >= 1 && count <= limit; }

// Functions 15 and 16: the count within its limit, the byte count it needs,
// and exactly that many data bytes.
bool IsWholeMultipleWrite(const ModbusTransaction& record, uint32_t body) {
  const bool coils = record.function == kModbusWriteMultipleCoils;
  const int32_t limit = coils ? kModbusMaxWriteBits : kModbusMaxWriteRegisters;
  // The byte count at offset 6 belongs to the request only if the body has 7 bytes. As an example,
  // 10 coils need (10 + 7) / 8 = 2 data bytes and a body of 9; 10 registers need 20 and a body of
  // 27.
  if (body < kWriteDataOffset || !CountWithin(record.count, limit)) return false;
  const uint32_t count = static_cast<uint32_t>(record.count);
  const uint32_t data_bytes = coils ? (count + 7) / 8 : 2 * count;
  return record.request[kByteCountOffset] == data_bytes && body == kWriteDataOffset + data_bytes;
}

bool IsWholeConfigurationRequest(const ModbusTransaction& record, uint32_t body) {
  return body >= kConfigurationHeader && body == kConfigurationHeader + Word(record.request + 2);
}

}  // namespace

ErrorCode ParseModbusRequest(const uint8_t* bytes, uint32_t length, ModbusTransaction* record) {
  ClearTransaction(record);
  // Must precede the reads of bytes[0] and bytes[1] and the copy into the record.
  if (length < 2 || length > kModbusMaxRequestBody) return kErrModbusFunction;
  record->slave = bytes[0];
  record->function = bytes[1];
  const AddressForm* form = FindAddressForm(record->function);
  if (form == nullptr && record->function != kModbusConfigurationFunction) {
    return kErrModbusFunction;
  }
  // The fields are parsed from the stored copy, so storing comes first. Function 20 has no address
  // form and skips the field parsing.
  StoreFrame(bytes, length, record);
  if (form != nullptr) ParseFields(*form, length, record);
  return kOk;
}

ErrorCode CheckRequestQuantities(const ModbusTransaction& record) {
  const uint32_t body = BodyLength(record);
  bool whole = false;
  switch (record.function) {
    case kModbusReadCoils:
    case kModbusReadDiscreteInputs:
      whole = body == kFixedRequestBody && CountWithin(record.count, kModbusMaxReadBits);
      break;
    case kModbusReadHoldingRegisters:
    case kModbusReadInputRegisters:
      whole = body == kFixedRequestBody && CountWithin(record.count, kModbusMaxReadRegisters);
      break;
    case kModbusWriteSingleCoil:
    case kModbusWriteSingleRegister:
      // The parser sets the count to 1 itself, so the length is all there is to check.
      whole = body == kFixedRequestBody;
      break;
    case kModbusWriteMultipleCoils:
    case kModbusWriteMultipleRegisters:
      whole = IsWholeMultipleWrite(record, body);
      break;
    case kModbusConfigurationFunction:
      whole = IsWholeConfigurationRequest(record, body);
      break;
    default:
      return kErrModbusFunction;
  }
  return whole ? kOk : kErrWriteCount;
}

uint32_t RequestWriteValue(const ModbusTransaction& record, int32_t index) {
  if (index < 0) return 0;
  const uint32_t body = BodyLength(record);
  const uint32_t i = static_cast<uint32_t>(index);
  // Coil 10 is bit 2 of the byte at offset 7 + 1 = 8; register 3 is the two bytes at 13 and 14.
  // The limit is the body, so CRC bytes are not taken for data.
  if (record.function == kModbusWriteMultipleCoils) {
    const uint32_t at = kWriteDataOffset + i / 8;
    return at < body ? (record.request[at] >> (i % 8)) & 1u : 0;
  }
  const uint32_t at = kWriteDataOffset + 2 * i;
  return at + 1 < body ? Word(record.request + at) : 0;
}
