/*
 * Keeps the actions in memory in step with their numbered files. An add or delete takes the change
 * lock, finds the position under the record lock, releases that one while files are written, then
 * takes it again to commit the record and rebuild the id index. The position still holds at the
 * commit because the list changes only under the change lock. Each loaded, added or replaced
 * record gets a fresh generation, which the write-back of run state compares.
 */
#include "actions/action_store.h"

#include <unistd.h>

#include "actions/action_file.h"
#include "app/key_value_file.h"
#include "runtime/logger.h"
#include "tags/numbered_files.h"

namespace {

// Cutting to 16 bits lets the signed and unsigned forms of an id meet: -1 and 65535 give the same
// key.
uint16_t IdKey(int32_t id) { return static_cast<uint16_t>(id); }

}  // namespace

// --- loading

std::vector<Action> ActionStore::ReadActionFiles(std::vector<int32_t>* file_of_position,
                                                 ErrorCode* stopped_by) {
  std::vector<Action> loaded;
  std::vector<bool> id_seen(65536, false);
  *stopped_by = kOk;
  Action action;
  for (int32_t file = 0; file < kActionCapacity; ++file) {
    const ErrorCode result = LoadAction(file, &action);
    if (result != kOk) {
      LogDebug("Action #%d not loaded.", static_cast<int>(file));
      *stopped_by = result;
      return loaded;
    }
    // The first file with an id wins. If files 0, 1 and 2 hold ids 5, 5 and 7, positions 0 and 1
    // come from files 0 and 2, and file_of_position ends as {0, 2}.
    if (id_seen[IdKey(action.id)]) {
      LogWarning("Action #%d has the id %d of an earlier action and is dropped.",
                 static_cast<int>(file), action.id);
      continue;
    }
    id_seen[IdKey(action.id)] = true;
    action.generation = next_generation_++;
    loaded.push_back(action);
    file_of_position->push_back(file);
    LogDebug("Action #%d loaded.", static_cast<int>(file));
  }
  // Reached only when all 500 files could be read, dropped duplicates included.
  if (access(ActionFilePath(kActionCapacity).c_str(), F_OK) == 0) {
    LogWarning("Action store is full: action files from #%d on are not loaded.",
               static_cast<int>(kActionCapacity));
  }
  return loaded;
}

ErrorCode ActionStore::LoadActions() {
  std::lock_guard<std::mutex> change(change_mutex_);
  std::vector<int32_t> file_of_position;
  ErrorCode stopped_by = kOk;
  std::vector<Action> loaded = ReadActionFiles(&file_of_position, &stopped_by);
  // The files are settled before the new list is published and with only the change lock held, so
  // readers keep using the old list meanwhile. The callback saves from loaded, which must
  // therefore not be moved from until this returns.
  SettleLoadedFiles(
      ActionFilePath, file_of_position, stopped_by == kErrCannotOpen, kActionCapacity,
      [&loaded](int32_t position) { return SaveActionFile(position, loaded[position]); });
  std::lock_guard<std::mutex> data(data_mutex_);
  actions_ = std::move(loaded);
  RebuildIndexLocked();
  return kOk;
}

ErrorCode ActionStore::LoadAction(int32_t position, Action* record) {
  return LoadActionFile(position, record);
}

ErrorCode ActionStore::SaveAction(int32_t position) {
  // Holding the change lock across the copy and the save keeps another action from taking this
  // position in between. GetActionAt locks the records itself, so that lock must not be held here.
  std::lock_guard<std::mutex> change(change_mutex_);
  Action action;
  if (GetActionAt(position, &action) != kOk) return kErrCannotOpen;
  return SaveActionFile(position, action);
}

// --- changes

ErrorCode ActionStore::AddAction(const Action* record) {
  if (record == nullptr) return kErrMissingArgument;
  Action action = *record;
  CleanFieldText(action.name);
  action.runState = ActionRunState{};

  std::lock_guard<std::mutex> change(change_mutex_);
  int32_t position = -1;
  int32_t count = 0;
  {
    std::lock_guard<std::mutex> data(data_mutex_);
    count = static_cast<int32_t>(actions_.size());
    position = PositionOfLocked(action.id);
  }
  if (position < 0) {
    LogDebug("Add ACTION ID #%d", action.id);
    LogDebug("Add New ACTION. Action Count = %d", static_cast<int>(count));
    if (count >= kActionCapacity) return kErrActionsFull;
    // A new action goes to the end: with 3 actions stored it gets position 3 and file 3.
    position = count;
  } else {
    LogDebug("Update ACTION at index #%d", static_cast<int>(position));
  }

  LogDebug("Save ACTION at #%d", static_cast<int>(position));
  const ErrorCode saved = SaveActionFile(position, action);
  if (saved != kOk) return saved;

  // The new number makes copies taken before a replacement stale, so their run state is refused.
  action.generation = next_generation_++;
  std::lock_guard<std::mutex> data(data_mutex_);
  // The position equals the size only for a new id; a replacement overwrites its slot in place.
  if (position == static_cast<int32_t>(actions_.size())) actions_.emplace_back();
  actions_[position] = action;
  RebuildIndexLocked();
  return kOk;
}

ErrorCode ActionStore::DeleteAction(int32_t id) {
  std::lock_guard<std::mutex> change(change_mutex_);
  int32_t position = -1;
  int32_t last = -1;
  Action moved;
  {
    std::lock_guard<std::mutex> data(data_mutex_);
    position = PositionOfLocked(id);
    if (position < 0) return kErrItemNotFound;
    last = static_cast<int32_t>(actions_.size()) - 1;
    // Copied out now because the save callback runs after the record lock is released.
    if (position < last) moved = actions_[last];
  }
  const ErrorCode files = DeletePositionFile(ActionFilePath, position, last,
                                             [&] { return SaveActionFile(position, moved); });
  if (files != kOk) return files;

  std::lock_guard<std::mutex> data(data_mutex_);
  // Read from the list again instead of from moved: the actions task may have written back a newer
  // run state while the files were being changed.
  if (position < last) actions_[position] = actions_[last];  // with its own run state
  actions_.pop_back();
  RebuildIndexLocked();
  return kOk;
}

ErrorCode ActionStore::ClearActions() {
  std::lock_guard<std::mutex> change(change_mutex_);
  // ActionCount takes the record lock, so this call must come before that lock is taken below. The
  // result is the number of leading positions kept: with 3, positions 0 to 2 stay.
  const int32_t remaining = RemovePositionFilesFromEnd(ActionFilePath, ActionCount());
  std::lock_guard<std::mutex> data(data_mutex_);
  actions_.resize(static_cast<size_t>(remaining));
  RebuildIndexLocked();
  return remaining == 0 ? kOk : kErrWriteFailed;
}

// --- reading

ErrorCode ActionStore::FindAction(int32_t id, Action* out) const {
  if (out == nullptr) return kErrMissingArgument;
  *out = Action{};
  std::lock_guard<std::mutex> data(data_mutex_);
  const int32_t position = PositionOfLocked(id);
  if (position < 0) return kErrItemNotFound;
  *out = actions_[position];
  return kOk;
}

ErrorCode ActionStore::GetActionAt(int32_t position, Action* out) const {
  if (out == nullptr) return kErrMissingArgument;
  std::lock_guard<std::mutex> data(data_mutex_);
  if (position < 0 || position >= static_cast<int32_t>(actions_.size())) return kErrItemNotFound;
  *out = actions_[position];
  return kOk;
}

// The position is a snapshot: once the lock is released, a delete can move another action there.
int32_t ActionStore::FindActionIndex(int32_t id) const {
  std::lock_guard<std::mutex> data(data_mutex_);
  return PositionOfLocked(id);
}

int32_t ActionStore::ActionCount() const {
  std::lock_guard<std::mutex> data(data_mutex_);
  return static_cast<int32_t>(actions_.size());
}

ErrorCode ActionStore::UpdateActionRunState(const Action* record) {
  if (record == nullptr) return kErrMissingArgument;
  std::lock_guard<std::mutex> data(data_mutex_);
  const int32_t position = PositionOfLocked(record->id);
  // The id alone is not enough: an action deleted and added again under the same id carries, say,
  // generation 8 against the copy's 5.
  if (position < 0 || actions_[position].generation != record->generation) {
    return kErrItemNotFound;
  }
  // Only the run state is taken over; configuration edits in the copy are ignored.
  actions_[position].runState = record->runState;
  return kOk;
}

// --- index

int32_t ActionStore::PositionOfLocked(int32_t id) const {
  const auto found = id_index_.find(IdKey(id));
  return found != id_index_.end() ? found->second : -1;
}

void ActionStore::RebuildIndexLocked() {
  id_index_.clear();
  id_index_.reserve(actions_.size());
  // In store order, so that emplace keeps the first position of a repeated id.
  for (size_t i = 0; i < actions_.size(); ++i) {
    id_index_.emplace(IdKey(actions_[i].id), static_cast<int32_t>(i));
  }
}

ActionStore& GetActionStore() {
  static ActionStore store;
  return store;
}
