// The device's own register map: what a Modbus client reads and writes at
// the device's slave number, and where the local data logger reads the
// values of local tags.
//
// Reads serve unsigned 16-bit values from sources elsewhere in the service:
// 100 general-purpose registers (41000-41099, kept here), user-defined
// registers (45000-45199), every tag at its virtual address (46000-51999,
// low word first), the board's inputs and output, the supply voltage and the
// analog input (board files below the device root), the clock, the uptime,
// the statistics counters, the modem state and the data push period. Writes
// reach the general-purpose registers, the digital output, the control
// register 40002 (handed to the control register handler) and the push period
// (40147 then 40148, saved at once; never below the push settings' 60 s).
//
// A 32-bit value read in two registers (a user expression's float, a tag's
// calculated value) is taken when its even register is read; the odd register
// serves the high half of that value. The value is kept per calling thread,
// so two clients reading halves at the same time never mix theirs.
//
// Threads: any thread may call Read and Write. The general-purpose registers
// and the pending push period are atomic words shared by all callers; the
// tables are reached through their own thread-safe operations.
#pragma once

#include <atomic>
#include <cstdint>

#include "runtime/error_codes.h"

class TagTable;
class UserRegisterTable;

constexpr int32_t kGeneralPurposeRegisterCount = 100;
// A board file of the map could not be opened.
constexpr ErrorCode kErrBoardFileUnreadable = static_cast<ErrorCode>(-1);

// Receives every value written to the control register 40002 (the control
// register commands); the write succeeds whatever it does.
using ControlRegisterHandler = void (*)(uint32_t value);

class LocalRegisterMap {
 public:
  LocalRegisterMap(const TagTable& tags, const UserRegisterTable& user_registers);
  LocalRegisterMap(const LocalRegisterMap&) = delete;
  LocalRegisterMap& operator=(const LocalRegisterMap&) = delete;

  // 0 and the value; 1906 the address is not in the map; 1907 its source has
  // no value; -1 a board file could not be opened. *value is 0 on failure.
  ErrorCode Read(int32_t address, uint32_t* value);
  // value is the 16-bit register value. 0; 1906 the address is not
  // writable; 4 the push settings could not be saved; -1 the output file
  // could not be opened.
  ErrorCode Write(int32_t address, uint32_t value);

  void SetControlRegisterHandler(ControlRegisterHandler handler) {
    control_handler_.store(handler);
  }

 private:
  ErrorCode ReadUserRegister(int32_t address, uint32_t* value) const;
  ErrorCode ReadTagValue(int32_t address, uint32_t* value) const;
  ErrorCode ReadSingleRegister(int32_t address, uint32_t* value) const;
  ErrorCode WritePushPeriodLow(uint32_t value);

  const TagTable& tags_;
  const UserRegisterTable& user_registers_;
  std::atomic<uint32_t> general_purpose_[kGeneralPurposeRegisterCount] = {};
  std::atomic<uint32_t> pending_push_period_{0};
  std::atomic<ControlRegisterHandler> control_handler_{nullptr};
};

// The map of the process-wide tag and user register tables.
LocalRegisterMap& GetLocalRegisterMap();

// GetLocalRegisterMap().Read / Write.
ErrorCode ReadLocalRegister(int32_t address, uint32_t* value);
ErrorCode WriteLocalRegister(int32_t address, uint32_t value);
