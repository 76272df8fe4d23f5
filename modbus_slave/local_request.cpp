/*
 * Answers a parsed request from the device's own registers and builds the reply in the same
 * record. ProcessLocalRequest checks the quantities, Answer picks a builder by function code, and
 * the builder goes through ReadRegister or WriteRegister one register at a time. A builder
 * finishes the reply only once every register has succeeded; any error travels back up and is
 * turned into an exception response in one place.
 */
#include "modbus_slave/local_request.h"

#include <cstdint>

#include "modbus_slave/configuration_request.h"
#include "modbus_slave/local_register_map.h"
#include "modbus_slave/modbus_request.h"
#include "modbus_slave/slave_reply.h"
#include "tags/modbus_protocol.h"

namespace {

constexpr int32_t kCoilKindSixDigit = 4;
constexpr uint32_t kDataOffset = 3;  // slave, function, byte count

// The highest address of each five-digit kind a read may reach; the holding
// registers (kind 3) end where the map ends.
int32_t LastAddressOfKind(int32_t kind) {
  switch (kind) {
    case 0:
      return 9999;
    case 1:
      return 19999;
    case 2:
      return 39999;
    default:
      return INT32_MAX;
  }
}

// Register i of the request, or 1906 when it lies outside the request's kind.
ErrorCode RegisterAddress(const ModbusTransaction& record, int32_t i, int32_t* address) {
  // The six-digit coil notation overlaps every five-digit range.
  if (record.registerKind == kCoilKindSixDigit) return kErrRegisterNotMapped;
  // Added in 64 bits so that an address near INT32_MAX cannot overflow before the test. A coil
  // read of two from 9999 fails at i = 1, since 10000 already belongs to the next kind.
  const int64_t wanted = static_cast<int64_t>(record.address) + i;
  if (wanted > LastAddressOfKind(record.registerKind)) return kErrRegisterNotMapped;
  *address = static_cast<int32_t>(wanted);
  return kOk;
}

ErrorCode ReadRegister(const ModbusTransaction& record, int32_t i, uint32_t* value) {
  int32_t address = 0;
  const ErrorCode in_range = RegisterAddress(record, i, &address);
  if (in_range != kOk) return in_range;
  return ReadLocalRegister(address, value);
}

ErrorCode WriteRegister(const ModbusTransaction& record, int32_t i, uint32_t value) {
  int32_t address = 0;
  const ErrorCode in_range = RegisterAddress(record, i, &address);
  if (in_range != kOk) return in_range;
  return WriteLocalRegister(address, value);
}

void PutHeader(ModbusTransaction* record) {
  record->response[0] = static_cast<uint8_t>(record->slave);
  record->response[1] = static_cast<uint8_t>(record->function);
}

void PutWord(uint8_t* bytes, uint32_t value) {
  bytes[0] = static_cast<uint8_t>(value >> 8);
  bytes[1] = static_cast<uint8_t>(value);
}

ErrorCode ReadBits(ModbusTransaction* record) {
  // Rounds up to whole bytes: 10 bits need (10 + 7) / 8 = 2.
  const uint32_t byte_count = static_cast<uint32_t>(record->count + 7) / 8;
  uint8_t* data = record->response + kDataOffset;
  // The loop below only ever sets bits, so bytes left from earlier use, and the unused bits of the
  // last byte, must be cleared first.
  for (uint32_t b = 0; b < byte_count; ++b) data[b] = 0;
  for (int32_t i = 0; i < record->count; ++i) {
    uint32_t value = 0;
    const ErrorCode read = ReadRegister(*record, i, &value);
    if (read != kOk) return read;
    // The first bit requested is the lowest bit of the first byte; bit 9 lands in byte 1 under
    // mask 2. Any nonzero register counts as on.
    if (value != 0) data[i / 8] = static_cast<uint8_t>(data[i / 8] | 1u << (i % 8));
  }
  PutHeader(record);
  record->response[2] = static_cast<uint8_t>(byte_count);
  FinishRtuReply(record, kDataOffset + byte_count);
  return kOk;
}

ErrorCode ReadRegisters(ModbusTransaction* record) {
  uint8_t* data = record->response + kDataOffset;
  for (int32_t i = 0; i < record->count; ++i) {
    uint32_t value = 0;
    const ErrorCode read = ReadRegister(*record, i, &value);
    if (read != kOk) return read;
    // Each register takes two bytes, high byte first, so three registers give a byte count of 6.
    PutWord(data + 2 * i, value);
  }
  const uint32_t byte_count = 2 * static_cast<uint32_t>(record->count);
  PutHeader(record);
  record->response[2] = static_cast<uint8_t>(byte_count);
  FinishRtuReply(record, kDataOffset + byte_count);
  return kOk;
}

// The write echo: slave, function, protocol address, then `word`.
void FinishWriteEcho(ModbusTransaction* record, uint32_t word) {
  PutHeader(record);
  // The address bytes are copied from the request because record->address holds the register map's
  // number, not the one sent on the wire.
  record->response[2] = record->request[2];
  record->response[3] = record->request[3];
  PutWord(record->response + 4, word);
  // Slave, function, address and word make 6 bytes; the CRC is not counted.
  FinishRtuReply(record, 6);
}

ErrorCode WriteSingle(ModbusTransaction* record) {
  const ErrorCode written = WriteRegister(*record, 0, record->values[0]);
  if (written != kOk) return written;
  const bool coil = record->function == kModbusWriteSingleCoil;
  // The record holds an on coil as 1, but the echo has to carry the protocol's own on word.
  const uint32_t coil_state = record->values[0] == 1 ? kModbusCoilOn : 0;
  FinishWriteEcho(record, coil ? coil_state : record->values[0]);
  return kOk;
}

ErrorCode WriteMultiple(ModbusTransaction* record) {
  for (int32_t i = 0; i < record->count; ++i) {
    // Registers are written in ascending order, which the push period depends on: 40147 must come
    // before 40148. The first failure ends the loop, and registers already written keep their new
    // values.
    const ErrorCode written = WriteRegister(*record, i, RequestWriteValue(*record, i));
    if (written != kOk) return written;
  }
  FinishWriteEcho(record, static_cast<uint32_t>(record->count));
  return kOk;
}

ErrorCode Answer(ModbusTransaction* record) {
  switch (record->function) {
    case kModbusReadCoils:
    case kModbusReadDiscreteInputs:
      return ReadBits(record);
    case kModbusReadHoldingRegisters:
    case kModbusReadInputRegisters:
      return ReadRegisters(record);
    case kModbusWriteSingleCoil:
    case kModbusWriteSingleRegister:
      return WriteSingle(record);
    case kModbusWriteMultipleCoils:
    case kModbusWriteMultipleRegisters:
      return WriteMultiple(record);
    case kModbusConfigurationFunction:
      return AnswerConfigurationRequest(record);
    default:
      return kErrModbusFunction;
  }
}

}  // namespace

ErrorCode ProcessLocalRequest(ModbusTransaction* record) {
  // Comes first because the builders use the count to index the response without checking it
  // themselves.
  ErrorCode result = CheckRequestQuantities(*record);
  if (result == kOk) result = Answer(record);
  // An unsupported function has a fixed exception code; for other errors the code also depends on
  // the request. The result is returned even though the record then holds a complete exception
  // reply.
  if (result == kErrModbusFunction) {
    BuildExceptionResponse(record, kModbusIllegalFunction);
  } else if (result != kOk) {
    BuildExceptionResponse(record, ExceptionCodeFor(result, *record));
  }
  return result;
}
