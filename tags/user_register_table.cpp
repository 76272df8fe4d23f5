/*
 * Keeps expressions by register address in memory and mirrors them in numbered files, where the
 * index in items_ is also the file number. Add and delete follow one path: take change_mutex_,
 * work out the position under a short data_mutex_ lock, save with that lock released, then lock
 * again and commit. Holding change_mutex_ throughout keeps the position valid between the two
 * short locks. Evaluation goes through ExpressionFor, which copies the item out, so the tags are
 * read while other threads can still use the table.
 */
#include "tags/user_register_table.h"

#include <strings.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>

#include "app/key_value_file.h"
#include "runtime/atomic_file.h"
#include "runtime/device_path.h"
#include "runtime/logger.h"
#include "tags/numbered_files.h"
#include "tags/tag_table.h"
#include "tags/user_expression.h"

namespace {

constexpr const char kUserRegisterFileFormat[] = "/home/root/ravix/cfg/udr%d_info.txt";

// The n-th EXP line becomes exp[n], so the order of the lines carries the meaning. EXP lines
// beyond kExpressionLength are ignored, entries without a line keep the value the item came with,
// and a repeated ADDR overwrites the earlier one.
void ApplyLines(const std::vector<KeyValueLine>& lines, UserRegister* item) {
  int entries = 0;
  for (const KeyValueLine& line : lines) {
    if (strcasecmp(line.key.c_str(), "ADDR") == 0) {
      item->addr = ValueAsInt(line.value);
    } else if (strcasecmp(line.key.c_str(), "EXP") == 0 && entries < kExpressionLength) {
      item->exp[entries++] = static_cast<int16_t>(ValueAsInt(line.value));
    }
  }
}

std::string FormatUserRegister(const UserRegister& item) {
  std::string text;
  AppendLine(&text, "ADDR = %d", static_cast<int>(item.addr));
  // Zero entries are written too, so each entry gets its own index back when ApplyLines counts the
  // lines.
  for (int16_t entry : item.exp) AppendLine(&text, "EXP = %d", entry);
  return text;
}

}  // namespace

std::string UserRegisterFilePath(int32_t position) {
  // The fixed part of the path takes 33 characters and an int at most 11, so 64 bytes never cut it
  // short.
  char path[64];
  snprintf(path, sizeof(path), kUserRegisterFileFormat, static_cast<int>(position));
  return MapDevicePath(path);
}

// --- files

ErrorCode UserRegisterTable::LoadUserRegister(int32_t position, UserRegister* item) {
  *item = UserRegister{};
  const std::string path = UserRegisterFilePath(position);
  std::vector<KeyValueLine> lines;
  const ErrorCode read = ReadKeyValueFile(path, &lines);
  // Copied at once, because the logging below may itself change errno.
  const int read_errno = errno;
  // An absent file is the normal end of the table, so it gets its own code and no error line;
  // LoadUserRegisters relies on the difference from kErrCannotOpen.
  if (read != kOk && read_errno == ENOENT) return kErrUdrFileMissing;
  LogDebug("Load UDR at position %d.", static_cast<int>(position));
  if (read != kOk) {
    LogError("Failed to open UDR information file [%s]. errno = %d", path.c_str(), read_errno);
    return kErrCannotOpen;
  }
  LogDebug("Loading [%s]", path.c_str());
  ApplyLines(lines, item);
  return kOk;
}

ErrorCode UserRegisterTable::SaveUserRegister(int32_t position, const UserRegister& item) {
  LogDebug("Save UDR at position %d.", static_cast<int>(position));
  const std::string path = UserRegisterFilePath(position);
  if (SaveFileAtomically(path, FormatUserRegister(item)) != kOk) {
    LogError("Failed to open UDR information file [%s]. errno = %d", path.c_str(), errno);
    return kErrCannotOpen;
  }
  return kOk;
}

ErrorCode UserRegisterTable::LoadUserRegisters() {
  std::lock_guard<std::mutex> change(change_mutex_);
  std::vector<UserRegister> loaded;
  // Entry i is the file that loaded[i] came from. With addresses 45000, 45000 and 45001 in files 0
  // to 2 it becomes {0, 2}: position 1 still lives in file 2.
  std::vector<int32_t> file_of_position;
  ErrorCode stopped_by = kOk;
  for (int32_t file = 0; file < kUserRegisterCapacity; ++file) {
    UserRegister item;
    stopped_by = LoadUserRegister(file, &item);
    if (stopped_by != kOk) {
      LogDebug("UDR Item at position #%d not loaded.", static_cast<int>(file));
      break;
    }
    bool duplicate = false;
    for (const UserRegister& earlier : loaded) duplicate = duplicate || earlier.addr == item.addr;
    if (duplicate) {
      LogWarning("UDR Item at position #%d has the address %d of an earlier item and is dropped.",
                 static_cast<int>(file), static_cast<int>(item.addr));
      // stopped_by is still kOk here, so a dropped duplicate does not end the loading.
      continue;
    }
    loaded.push_back(item);
    file_of_position.push_back(file);
    LogDebug("UDR Item at position #%d loaded.", static_cast<int>(file));
  }
  // kOk at this point means that the loop ran through the whole capacity without a gap, so one
  // more file would be left out.
  if (stopped_by == kOk && access(UserRegisterFilePath(kUserRegisterCapacity).c_str(), F_OK) == 0) {
    LogWarning("UDR table is full: UDR files from #%d on are not loaded.",
               static_cast<int>(kUserRegisterCapacity));
  }

  // Must run before items_ takes over the vector, since the callback saves out of loaded. The
  // third argument tells a file that exists but could not be read from a plain gap.
  SettleLoadedFiles(
      UserRegisterFilePath, file_of_position, stopped_by == kErrCannotOpen, kUserRegisterCapacity,
      [&loaded](int32_t position) { return SaveUserRegister(position, loaded[position]); });
  // Locked only for the swap: readers see the old table until the new one is complete.
  std::lock_guard<std::mutex> data(data_mutex_);
  items_ = std::move(loaded);
  return kOk;
}

// --- changes

ErrorCode UserRegisterTable::AddUserRegister(const UserRegister* item) {
  if (item == nullptr) return kErrMissingArgument;
  std::lock_guard<std::mutex> change(change_mutex_);
  int32_t position = -1;
  {
    std::lock_guard<std::mutex> data(data_mutex_);
    if (static_cast<int32_t>(items_.size()) >= kUserRegisterCapacity) return kErrUdrTableFull;
    position = IndexOfLocked(item->addr);
    // An unknown address goes to the position just past the end, which keeps the file numbers free
    // of gaps.
    if (position < 0) position = static_cast<int32_t>(items_.size());
  }
  // Saved before items_ is touched, so a failure returns with the memory unchanged.
  const ErrorCode saved = SaveUserRegister(position, *item);
  if (saved != kOk) return saved;
  std::lock_guard<std::mutex> data(data_mutex_);
  if (position == static_cast<int32_t>(items_.size())) items_.emplace_back();
  items_[position] = *item;
  return kOk;
}

ErrorCode UserRegisterTable::DeleteUserRegister(uint16_t address) {
  std::lock_guard<std::mutex> change(change_mutex_);
  int32_t position = -1;
  int32_t last = -1;
  UserRegister moved;
  {
    std::lock_guard<std::mutex> data(data_mutex_);
    position = IndexOfLocked(address);
    if (position < 0) return kOk;
    last = static_cast<int32_t>(items_.size()) - 1;
    // Copied so that the callback below can save the item without holding data_mutex_.
    moved = items_[last];
  }
  LogDebug("Delete UDR at position %d.", static_cast<int>(position));
  const ErrorCode files = DeletePositionFile(UserRegisterFilePath, position, last,
                                             [&] { return SaveUserRegister(position, moved); });
  if (files != kOk) return files;
  std::lock_guard<std::mutex> data(data_mutex_);
  // Deleting A from {A, B, C} gives {C, B}, as in the files. When the item is itself the last one,
  // this assigns it to itself and pop_back removes it.
  items_[position] = items_[last];
  items_.pop_back();
  return kOk;
}

ErrorCode UserRegisterTable::ClearUserRegisters() {
  std::lock_guard<std::mutex> change(change_mutex_);
  // UserRegisterCount locks data_mutex_ itself, and the mutex is not recursive, so this call has
  // to come before the lock below.
  const int32_t remaining = RemovePositionFilesFromEnd(UserRegisterFilePath, UserRegisterCount());
  std::lock_guard<std::mutex> data(data_mutex_);
  // Keeps the leading items whose files could not be removed, so memory and disk still agree.
  items_.resize(static_cast<size_t>(remaining));
  return remaining == 0 ? kOk : kErrWriteFailed;
}

// --- reading

int32_t UserRegisterTable::UserRegisterCount() const {
  std::lock_guard<std::mutex> data(data_mutex_);
  return static_cast<int32_t>(items_.size());
}

int32_t UserRegisterTable::IndexOfLocked(int32_t address) const {
  for (size_t i = 0; i < items_.size(); ++i) {
    if (items_[i].addr == address) return static_cast<int32_t>(i);
  }
  return -1;
}

// The index is a snapshot: once the lock is released, a delete may move another item there.
int32_t UserRegisterTable::FindUserRegisterIndex(int32_t address) const {
  std::lock_guard<std::mutex> data(data_mutex_);
  return IndexOfLocked(address);
}

ErrorCode UserRegisterTable::GetUserRegisterAt(int32_t position, UserRegister* out) const {
  std::lock_guard<std::mutex> data(data_mutex_);
  if (out == nullptr || position < 0 || position >= static_cast<int32_t>(items_.size())) {
    return kErrBadArgument;
  }
  *out = items_[position];
  return kOk;
}

ErrorCode UserRegisterTable::GetUserRegister(int32_t address, UserRegister* out) const {
  std::lock_guard<std::mutex> data(data_mutex_);
  const int32_t position = IndexOfLocked(address);
  if (position < 0) return kErrUdrNotFound;
  // A null out is allowed and turns the call into a test for the address.
  if (out != nullptr) *out = items_[position];
  return kOk;
}

// --- evaluation

ErrorCode UserRegisterTable::ExpressionFor(int32_t address, UserRegister* out) const {
  if (GetUserRegister(address, out) == kOk) return kOk;
  LogError("UDR: Couldn't find User Expression for addr:%d", static_cast<int>(address));
  return kErrUdrNotFound;
}

ErrorCode UserRegisterTable::EvaluateIntegerExpression(int32_t address, int32_t* value,
                                                       const TagTable& tags) const {
  UserRegister item;
  const ErrorCode found = ExpressionFor(address, &item);
  // value is left untouched when the address is unknown, because the evaluation is then not
  // reached.
  return found != kOk ? found : EvaluateIntegerForm(item, tags, value);
}

ErrorCode UserRegisterTable::EvaluateIntegerExpression(int32_t address, int32_t* value) const {
  return EvaluateIntegerExpression(address, value, GetTagTable());
}

ErrorCode UserRegisterTable::EvaluateFloatExpression(int32_t address, float* value,
                                                     const TagTable& tags) const {
  UserRegister item;
  const ErrorCode found = ExpressionFor(address, &item);
  return found != kOk ? found : EvaluateFloatForm(item, tags, value);
}

ErrorCode UserRegisterTable::EvaluateFloatExpression(int32_t address, float* value) const {
  return EvaluateFloatExpression(address, value, GetTagTable());
}

UserRegisterTable& GetUserRegisterTable() {
  // Built on the first call, which C++ makes safe between threads; it stays empty until items are
  // loaded or added.
  static UserRegisterTable table;
  return table;
}
