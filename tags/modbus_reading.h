// What the two Modbus data loggers share: turning the registers of an answer
// into a tag's reading by its value type and byte order, the tag status that
// a failed request leaves, and the statistics counting of failed requests.
//
// Pure functions apart from CountFailedRequest, which adds to the
// process-wide statistics (atomic counters); safe from any thread.
#pragma once

#include <cstdint>

#include "runtime/error_codes.h"
#include "tags/modbus_transaction.h"
#include "tags/tag.h"

// Sets up the record for a read request (BuildReadRequest comes next). The
// frame buffers are left as they are: a logger reuses one record for every
// request, and no step reads them beyond the lengths it sets.
void PrepareReadTransaction(ModbusTransaction* transaction, uint32_t slave, int32_t register_kind,
                            int32_t address, int32_t count);

// Decodes the tag's value from values[index] (and values[index + 1] for the
// 32-bit value types, joined by MB_VAL_BO) and folds it into the averaging.
// False, with the tag unchanged, when the answer does not hold every
// register of the value.
bool TakeModbusReading(Tag* tag, const uint32_t* values, int32_t value_count, int32_t index);

// Status of a tag whose request got the exception answer with this code.
uint8_t StatusForException(uint8_t exception_code);
// Status of a tag whose request failed with this result (not 0) on the
// RS-485 bus, or with a Modbus TCP device.
uint8_t StatusForRtuResult(ErrorCode result, uint8_t exception_code);
uint8_t StatusForTcpResult(ErrorCode result, uint8_t exception_code);

// Adds a failed request to the statistics: exception answers (1806) and
// every other failure are counted apart.
void CountFailedRequest(ErrorCode result);
