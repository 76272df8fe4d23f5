// The local data logger ("DL [LOCAL]"): reads every polled tag that is not
// a Modbus or datasnapshot tag from the device's own register map (the
// board's inputs, device values, user-defined registers) and runs the
// after-read step on it. Local readings are taken as they are: no averaging.
//
// A calculated tag on the float registers of a user expression (45100-45199)
// reads both registers and keeps the float's bits; register 40109 (the
// uptime) is read with 40110 as one unsigned 32-bit value; LoRa sensor
// values (40200-40209) are only marked valid here, as their sensor pass sets
// them.
//
// The logger works on tag copies and writes their run-time part back by id
// (TagTable::StoreRuntime). One thread uses an instance.
#pragma once

#include <cstdint>
#include <functional>

#include "runtime/error_codes.h"
#include "runtime/thread.h"
#include "tags/logger_environment.h"

// Reads one register of the device's own map (ReadLocalRegister).
using LocalRegisterReader = std::function<ErrorCode(int32_t address, uint32_t* value)>;

class LocalLogger {
 public:
  LocalLogger(const LoggerEnvironment& environment, LocalRegisterReader read_register);

  // One pass over the table; ends early when the stop request is set, and
  // after a 1 s pause when acquisition stops running.
  void RunPass(const StopRequest* stop_request);

 private:
  // Reads the tag's value into its copy; false (status 1) when a register
  // read failed.
  bool ReadValue(Tag* tag);
  void ReadTag(Tag* tag);

  LoggerEnvironment environment_;
  LocalRegisterReader read_register_;
};

// The task's worker: polls until the stop request is set, pausing 10 ms
// between passes and 1 s while RUN is 0.
uint32_t LocalLoggerTask(StopRequest* stop_request, uintptr_t argument);
