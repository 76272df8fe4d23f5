/*
 * Builds Modbus requests from plain arguments and supplies the table of round trips to run against
 * a peer. The request helpers fill a zeroed transaction first and then call the builder, which
 * works from those fields.
 */
#include "support/modbus_peer_cases.h"

#include "tags/modbus_master_access.h"

ModbusTransaction ReadRequest(int32_t kind, int32_t address, int32_t count, uint32_t slave) {
  ModbusTransaction transaction{};
  transaction.slave = slave;
  transaction.registerKind = kind;
  transaction.address = address;
  transaction.count = count;
  BuildReadRequest(&transaction);
  return transaction;
}

ModbusTransaction WriteRequest(int32_t kind, int32_t address, const std::vector<uint32_t>& values,
                               uint32_t function) {
  ModbusTransaction transaction{};
  transaction.slave = 1;
  transaction.registerKind = kind;
  transaction.address = address;
  transaction.function = function;
  transaction.count = static_cast<int32_t>(values.size());
  // Copying stops at the capacity of the values array, while count keeps the full length of the
  // list.
  for (size_t i = 0; i < values.size() && i < static_cast<size_t>(kModbusMaxTransactionValues);
       ++i) {
    transaction.values[i] = values[i];
  }
  BuildWriteRequest(&transaction);
  return transaction;
}

std::vector<uint32_t> Values(const ModbusTransaction& transaction) {
  // A negative count is treated as 0, because it would otherwise place the end of the range before
  // its start.
  const int32_t count = transaction.count < 0 ? 0 : transaction.count;
  return std::vector<uint32_t>(transaction.values, transaction.values + count);
}

const std::vector<PeerRoundTrip>& PeerRoundTrips() {
  // The expected values follow the peer's register map: 30005 is offset 4 and reads 30001 + 4, and
  // 400010 is offset 9 and reads 40001 + 9. Discrete input 100004 is offset 3, a multiple of 3, so
  // it starts with 1. A single register is sent with function 6 unless function 16 is asked for.
  // The static table is built once, so the returned reference stays valid between calls.
  static const std::vector<PeerRoundTrip> cases = {
      {"coils", 0, 1, {}, 0, 1, {0, 1, 0, 1, 0, 1, 0, 1, 0, 1}},
      {"discrete inputs", 0, 10001, {}, 0, 2, {1, 0, 0, 1, 0, 0, 1}},
      {"holding registers", 0, 40001, {}, 0, 3, {40001, 40002, 40003}},
      {"input registers", 0, 30005, {}, 0, 4, {30005, 30006}},
      {"six-digit discrete inputs", 5, 100004, {}, 0, 2, {1, 0, 0}},
      {"six-digit holding register", 7, 400010, {}, 0, 3, {40010}},
      {"single coil", 0, 3, {1}, 0, 5, {1}},
      {"single register", 0, 40010, {0x1234}, 0, 6, {0x1234}},
      {"multiple coils",
       0,
       21,
       {1, 0, 1, 1, 0, 0, 0, 0, 1, 1},
       0,
       15,
       {1, 0, 1, 1, 0, 0, 0, 0, 1, 1}},
      {"multiple registers", 0, 40100, {7, 8, 9}, 0, 16, {7, 8, 9}},
      {"one register by function 16", 0, 40200, {0xBEEF}, 16, 16, {0xBEEF}},
  };
  return cases;
}

size_t CountOccurrences(const std::string& text, const std::string& part) {
  size_t count = 0;
  // Overlapping matches count too, because the search resumes one character after each hit.
  for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) ++count;
  return count;
}
