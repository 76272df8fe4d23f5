// The Modbus TCP data logger ("DL [MB TCP]"): reads every polled Modbus TCP
// tag with one request of its own (one or two registers) through the Modbus
// TCP driver, waiting MB_TCP_IP_DELAY before each, and runs the after-read
// step on each tag with a new value.
//
// The logger works on tag copies and writes their run-time part back by id
// (TagTable::StoreRuntime), holding no lock across a request. It owns its
// one transaction record. One thread uses an instance.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>

#include "runtime/error_codes.h"
#include "runtime/thread.h"
#include "tags/logger_environment.h"
#include "tags/modbus_transaction.h"

// Runs a built request with the device at address:port and decodes its
// answer (the Modbus TCP driver's Execute).
using TcpRequestRunner =
    std::function<ErrorCode(const char* address, int32_t port, ModbusTransaction* transaction,
                            const StopRequest* stop_request)>;

class ModbusTcpLogger {
 public:
  ModbusTcpLogger(const LoggerEnvironment& environment, TcpRequestRunner run_request);
  ModbusTcpLogger(const ModbusTcpLogger&) = delete;
  ModbusTcpLogger& operator=(const ModbusTcpLogger&) = delete;

  // One pass over the table; ends early when the stop request is set, and
  // after a 1 s pause when acquisition stops running.
  void RunPass(const StopRequest* stop_request);

 private:
  void ReadTag(int32_t position, Tag* tag, const StopRequest* stop_request);
  ErrorCode SendRead(const Tag& tag, const StopRequest* stop_request);

  LoggerEnvironment environment_;
  TcpRequestRunner run_request_;
  std::unique_ptr<ModbusTransaction> transaction_;
};

// The task's worker: polls until the stop request is set, pausing 50 ms
// between passes and 1 s while RUN is 0.
uint32_t ModbusTcpLoggerTask(StopRequest* stop_request, uintptr_t argument);
