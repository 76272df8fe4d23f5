// One Modbus exchange: a request together with the reply it got.
//
// The master side builds a request into the record (modbus_master_access.h),
// a driver sends it and reads the slave's answer into it, and the access
// layer decodes the answer back into `values`. The slave side parses a
// received request into the same record and leaves its reply in it. Both
// frames are kept in RTU form: slave, function, data, CRC low byte, CRC high
// byte; a Modbus TCP driver strips or adds the CRC and the MBAP header at its
// end of the wire.
//
// A record is a plain value owned by one task or session for one exchange and
// cleared before each use (ClearTransaction); records are never shared
// between threads.
#pragma once

#include <cstdint>
#include <cstring>

constexpr uint32_t kModbusFrameCapacity = 5120;
constexpr int32_t kModbusMaxTransactionValues = 128;

struct ModbusTransaction {
  uint8_t request[kModbusFrameCapacity];
  uint8_t response[kModbusFrameCapacity];
  uint32_t requestLength;   // valid bytes of request, CRC included
  uint32_t responseLength;  // valid bytes of response, CRC included; before
                            // sending, the length of the answer expected
  uint32_t slave;
  uint32_t function;     // 0 lets the write builder choose
  int32_t registerKind;  // 0-3 five-digit notation, 4-7 six-digit
  int32_t address;       // reference notation (40001 = first holding register)
  int32_t count;         // registers or bits
  uint32_t values[kModbusMaxTransactionValues];
  int32_t valueCount;
  uint32_t exceptionFlag;  // 1: response holds a slave's exception answer
  uint8_t exceptionCode;
};

// Zeroes every field: both lengths 0, no values, no exception.
inline void ClearTransaction(ModbusTransaction* transaction) {
  memset(transaction, 0, sizeof(*transaction));
}
