/*
 * Builds the closing bytes of RTU replies and whole exception replies in the caller's record, and
 * maps access errors to exception codes.
 */
#include "modbus_slave/slave_reply.h"

#include "runtime/checksums.h"
#include "tags/modbus_protocol.h"

// The response buffer needs room for two bytes beyond length. A CRC of 0x1234 is stored as 0x34,
// then 0x12.
void FinishRtuReply(ModbusTransaction* record, uint32_t length) {
  const uint16_t crc = ModbusCrc16(record->response, length);
  record->response[length] = static_cast<uint8_t>(crc & 0xFF);
  record->response[length + 1] = static_cast<uint8_t>(crc >> 8);
  record->responseLength = length + kModbusRtuCrcLength;
}

// Slave 5, function 3 and code 2 give 05 83 02 plus the CRC, overwriting whatever reply was begun.
void BuildExceptionResponse(ModbusTransaction* record, uint8_t code) {
  record->response[0] = static_cast<uint8_t>(record->slave);
  record->response[1] = static_cast<uint8_t>(record->function | kModbusExceptionBit);
  record->response[2] = code;
  FinishRtuReply(record, 3);
}

uint8_t ExceptionCodeFor(ErrorCode error, const ModbusTransaction& record) {
  switch (error) {
    case kErrRegisterNotMapped:
      return kModbusIllegalDataAddress;
    case kErrRegisterNoValue:
    case kErrWriteCount:
      return kModbusIllegalDataValue;
    default:
      return record.exceptionFlag == 1 ? record.exceptionCode : kModbusSlaveDeviceFailure;
  }
}
