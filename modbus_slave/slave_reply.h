// The replies the device's servers send in RTU form: a reply built in the
// record's response and closed with its CRC, and the exception reply that
// replaces it when a request cannot be answered.
//
// Pure functions over the caller's record; safe from any thread.
#pragma once

#include <cstdint>

#include "runtime/error_codes.h"
#include "tags/modbus_transaction.h"

// Appends the CRC (low byte first) to the first `length` bytes of response
// and sets responseLength to the whole reply.
void FinishRtuReply(ModbusTransaction* record, uint32_t length);

// response = slave, function | 0x80, code, CRC; responseLength 5.
void BuildExceptionResponse(ModbusTransaction* record, uint8_t code);

// The exception code a failed register access is answered with: 1906 gives
// 2 (illegal data address), 1907 and 1908 give 3 (illegal data value), any
// other failure the record's exceptionCode when exceptionFlag is 1, else 4
// (slave device failure).
uint8_t ExceptionCodeFor(ErrorCode error, const ModbusTransaction& record);
