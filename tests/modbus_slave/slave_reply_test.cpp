/*
 * Checks the bytes of an exception reply and the choice of its code from an error, on records
 * filled in memory without a bus or server.
 */
#include "modbus_slave/slave_reply.h"

#include <gtest/gtest.h>

#include <memory>

#include "support/hex_bytes.h"

namespace {

// Clears the record first, so the exception flag and code start from a known state.
std::unique_ptr<ModbusTransaction> Record(uint32_t slave, uint32_t function) {
  std::unique_ptr<ModbusTransaction> record(new ModbusTransaction);
  ClearTransaction(record.get());
  record->slave = slave;
  record->function = function;
  return record;
}

TEST(SlaveReplyTest, ExceptionReplyCarriesItsCrc) {
  const auto record = Record(1, 3);
  BuildExceptionResponse(record.get(), 2);
  ASSERT_EQ(record->responseLength, 5u);
  // Function 3 with its high bit set is 83; the CRC follows, low byte first.
  EXPECT_EQ(HexText(record->response, 5), "01 83 02 C0 F1");
}

struct MappingCase {
  ErrorCode error;
  uint32_t exception_flag;
  uint8_t recorded_code;
  uint8_t exception;
};

TEST(SlaveReplyTest, RegisterErrorsMapToExceptionCodes) {
  // The recorded code counts only when the error is kErrModbusException. The last row has a 6
  // recorded too, but its error still maps to 2.
  const MappingCase cases[] = {
      {kErrRegisterNotMapped, 0, 0, 2},
      {kErrRegisterNoValue, 0, 0, 3},
      {kErrWriteCount, 0, 0, 3},
      {static_cast<ErrorCode>(-1), 0, 0, 4},  // a board file missing
      {kRegisterSaveFailed, 0, 0, 4},
      {kErrModbusTimeout, 0, 0, 4},
      {kErrModbusException, 1, 6, 6},  // a slave's own code goes through
      {kErrRegisterNotMapped, 1, 6, 2},
  };
  for (const MappingCase& c : cases) {
    auto record = Record(1, 3);
    record->exceptionFlag = c.exception_flag;
    record->exceptionCode = c.recorded_code;
    EXPECT_EQ(ExceptionCodeFor(c.error, *record), c.exception) << c.error;
  }
}

}  // namespace
