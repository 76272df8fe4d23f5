// The Modbus TCP master: transactions with Modbus TCP devices for the
// Modbus TCP data logger.
//
// One persistent connection per device (remote address, compared without
// regard to case, and port), made at the first transaction with it. A
// request built in RTU form by the access layer travels without its CRC
// behind an MBAP header: transaction id, protocol 0, length of unit id and
// PDU, unit id = the request's slave. The transaction id rises with every
// request of a connection, and a connection is closed after anything that
// could leave an answer unread or misread on it: a failed send or receive,
// a receive time-out, a transaction id or a length that does not match. So a
// late answer is never taken for the next request's; the next transaction
// connects again. An answer whose unit id or function is wrong has been read
// whole and leaves the connection in use.
//
// A connection attempt waits at most kModbusTcpConnectTimeoutSeconds and ends
// early when the caller's stop request becomes 1; an answer is awaited at
// most kModbusTcpReceiveTimeoutSeconds. A transaction that was never built is
// refused before any socket is touched.
//
// The driver owns its connections. There is one process-wide instance,
// GetModbusTcpDriver(). Every operation is safe from any thread: one mutex
// serialises the transactions (the data logger is the one caller).
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>
#include <vector>

#include "runtime/error_codes.h"
#include "runtime/thread.h"
#include "tags/modbus_transaction.h"

constexpr int32_t kModbusTcpConnectTimeoutSeconds = 3;
constexpr int32_t kModbusTcpReceiveTimeoutSeconds = 5;

class ModbusTcpConnection;

class ModbusTcpDriver {
 public:
  ModbusTcpDriver();
  virtual ~ModbusTcpDriver();
  ModbusTcpDriver(const ModbusTcpDriver&) = delete;
  ModbusTcpDriver& operator=(const ModbusTcpDriver&) = delete;

  // Runs a request built by BuildReadRequest or BuildWriteRequest with the
  // device at address:port and decodes the answer into values; the answer is
  // left in response in RTU form (CRC appended). stop_request (may be null)
  // is the calling task's stop byte. 0, or
  //   914   the request was never built (nothing sent, no connection made);
  //   915, 2602, 2605, 2609-2612  no connection could be made (2610 also
  //         when the stop request ended the wait);
  //   2621, 2622  the kept connection's socket is closed or has failed;
  //   2616, 2620  sending failed;
  //   2617, 2618, 2623  the peer closed, part of the answer came, nothing came;
  //   2007  the answer's transaction id is not the request's;
  //   2008  its length is neither the expected answer's nor that of an
  //         exception answer (3, accepted only for one);
  //   1806  exception answer: exceptionFlag 1, exceptionCode, responseLength 5;
  //   1909, 1903  another unit id, another function (1903 also when the data
  //         do not fit the request).
  ErrorCode Execute(const char* address, int32_t port, ModbusTransaction* transaction,
                    const StopRequest* stop_request = nullptr);

  // Open connections (tests).
  size_t ConnectionCount() const;

 private:
  ModbusTcpConnection* FindConnection(const char* address, int32_t port);
  ErrorCode Connect(const char* address, int32_t port, const StopRequest* stop_request,
                    ModbusTcpConnection** connection);
  void Drop(ModbusTcpConnection* connection);

  mutable std::mutex mutex_;  // one transaction at a time; guards connections_
  std::vector<std::unique_ptr<ModbusTcpConnection>> connections_;  // in order of creation
};

ModbusTcpDriver& GetModbusTcpDriver();
