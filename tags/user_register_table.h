// User-defined registers: registers of the device's own map computed from tags.
//
// Each UserRegister binds an expression to a register address: 45000-45099
// serve its integer form, 45100-45199 (two registers per value) its float
// form (tags/user_expression.h evaluates both). The table holds up to 100
// items at positions 0..count-1 without gaps, item i stored in
// "/home/root/ravix/cfg/udr<i>_info.txt" as "ADDR = %d" and 19 "EXP = %d"
// lines. The configuration protocol adds, lists, deletes and clears items.
//
// Threads: every operation is safe from any thread. Reads copy an item
// under a lock held only for the copy; evaluation copies the item and then
// reads the tags with no lock of this table held. Changes are serialised by
// a second lock held across their saves, and are committed to memory only
// after the save succeeded. A delete writes the moved item into the freed
// file before it removes the last one; loading removes the files after the
// first gap and drops an item whose address an earlier file holds.
#pragma once

#include <cstdint>
#include <mutex>
#include <string>
#include <vector>

#include "runtime/error_codes.h"

class TagTable;

constexpr int32_t kUserRegisterCapacity = 100;
constexpr int32_t kExpressionLength = 19;  // 10 tag ids with 9 operators between them

struct UserRegister {
  int32_t addr = 0;  // ADDR: 45000-45099 integer form, 45100-45199 float form
  // EXP: tag ids at even entries, operator codes at odd ones; a 0 ends the expression.
  int16_t exp[kExpressionLength] = {};
};

// "/home/root/ravix/cfg/udr<position>_info.txt" below the device root.
std::string UserRegisterFilePath(int32_t position);

class UserRegisterTable {
 public:
  UserRegisterTable() = default;
  UserRegisterTable(const UserRegisterTable&) = delete;
  UserRegisterTable& operator=(const UserRegisterTable&) = delete;

  // Replaces the table with files 0, 1, ... up to the first one missing or
  // unreadable. Returns 0.
  ErrorCode LoadUserRegisters();
  // One file into item (not into the table). 0; 918 no file (no log line); 916.
  static ErrorCode LoadUserRegister(int32_t position, UserRegister* item);
  // item into the file of the position, replaced atomically. 0 or 916.
  static ErrorCode SaveUserRegister(int32_t position, const UserRegister& item);

  // Replaces the item with the same address or appends. 915 without an item;
  // 1623 when the table holds 100 items (also for an address already
  // present); 916 the save failed and nothing changed.
  ErrorCode AddUserRegister(const UserRegister* item);
  // Removes the item of the address; the last item takes its position. 0
  // also when there is none; 916 / 920 when a file could not be written or
  // removed (nothing changed).
  ErrorCode DeleteUserRegister(uint16_t address);
  // Removes every file and empties the table. 0; 920 when a file could not
  // be removed (the items still on disk stay).
  ErrorCode ClearUserRegisters();

  int32_t UserRegisterCount() const;
  int32_t FindUserRegisterIndex(int32_t address) const;
  // 914 outside 0..count-1 or without out.
  ErrorCode GetUserRegisterAt(int32_t position, UserRegister* out) const;
  // 1624 when no item has the address.
  ErrorCode GetUserRegister(int32_t address, UserRegister* out) const;

  // The expression of the address evaluated on the tags of the table (the
  // process-wide one without it). 0; 1624 no such address (logged); 915 a
  // tag is missing (logged); 914 a bad operator, a tag without a valid
  // reading, or a division by zero or overflowing division.
  ErrorCode EvaluateIntegerExpression(int32_t address, int32_t* value) const;
  ErrorCode EvaluateIntegerExpression(int32_t address, int32_t* value, const TagTable& tags) const;
  ErrorCode EvaluateFloatExpression(int32_t address, float* value) const;
  ErrorCode EvaluateFloatExpression(int32_t address, float* value, const TagTable& tags) const;

 private:
  int32_t IndexOfLocked(int32_t address) const;  // the caller holds data_mutex_
  // A copy of the item of the address; 1624 (logged) when there is none.
  ErrorCode ExpressionFor(int32_t address, UserRegister* out) const;

  std::mutex change_mutex_;        // serialises changes and their saves
  mutable std::mutex data_mutex_;  // guards items_
  std::vector<UserRegister> items_;
};

// The process-wide table of user-defined registers.
UserRegisterTable& GetUserRegisterTable();
