// The store of configured actions, read by the actions task.
//
// The store owns up to 500 Action records at positions 0..count-1, without
// gaps; position i is stored in the action file i (actions/action_file.h).
// It is loaded at start and afterwards changed by configuration sessions
// (AddAction, DeleteAction, ClearActions) while the actions task copies
// actions by position and writes their run state back.
//
// Threads. Every operation is safe from any thread.
//   - Readers never get a pointer into the store: GetActionAt and FindAction
//     copy one whole action under the store's lock.
//   - The actions task works on its copy (bus I/O, register writes) with no
//     lock held and hands it to UpdateActionRunState, which writes the run
//     state back into the action with the copy's id, wherever it has moved
//     meanwhile, unless that action was deleted, replaced or reloaded since
//     the copy was taken: a run state never lands in another action.
//   - Changes are serialised by a second lock held across their file saves;
//     the lock that guards the records is held only for copying and never
//     across a call out of the store, so readers never wait for the disk.
//     Lock order: the change lock before the record lock.
//   - Lookups by id go through an index that every change rebuilds.
//
// Files. A change is written first and committed to memory only when the
// save succeeded. A delete writes the moved action into the freed file
// before it removes the last one, so the files never have a gap. Loading
// drops an action whose id an earlier file holds and removes the files
// beyond the loaded count, so an old file can never come back (unless
// loading stopped at a file that could not be read: that one may be
// readable next time).
#pragma once

#include <cstdint>
#include <mutex>
#include <unordered_map>
#include <vector>

#include "actions/action.h"
#include "runtime/error_codes.h"

constexpr int32_t kActionCapacity = 500;

class ActionStore {
 public:
  ActionStore() = default;
  ActionStore(const ActionStore&) = delete;
  ActionStore& operator=(const ActionStore&) = delete;

  // Replaces the store with action files 0, 1, ... up to the first one
  // missing (or the first that cannot be read). Returns 0.
  ErrorCode LoadActions();
  // Reads one action file into record (not into the store). 0, 924 or 916.
  static ErrorCode LoadAction(int32_t position, Action* record);
  // Saves the action at the position to its file. 0; 916 when the save
  // failed or the position is not in use.
  ErrorCode SaveAction(int32_t position);

  // Adds an action, or replaces the action with the same id; either way its
  // run state starts at zero. The name is cleaned of control characters.
  // 0; 915 without a record; 1628 the store is full (for a new id); 916 the
  // save failed and nothing changed.
  ErrorCode AddAction(const Action* record);
  // Removes the action with the id; the last action, run state included,
  // takes its position. 0; 910 no action has the id; 916 the save of the
  // moved action failed, or 920 the deleted action was the last one and its
  // file could not be removed (nothing changed either way).
  ErrorCode DeleteAction(int32_t id);
  // Removes every action file and empties the store. 0; 920 when a file
  // could not be removed (the actions still on disk stay in the store).
  ErrorCode ClearActions();

  // Copies of one action. 0; 910 when there is none (FindAction then
  // leaves out as a new action); 915 without out.
  ErrorCode FindAction(int32_t id, Action* out) const;
  ErrorCode GetActionAt(int32_t position, Action* out) const;
  // Position of the action with the id (compared as unsigned 16-bit), or -1.
  int32_t FindActionIndex(int32_t id) const;
  int32_t ActionCount() const;

  // Writes record->runState back into the action with record->id when that
  // action still has record->generation. 0; 915 without a record; 910 when
  // the action is gone or was replaced.
  ErrorCode UpdateActionRunState(const Action* record);

 private:
  // Callers hold data_mutex_.
  int32_t PositionOfLocked(int32_t id) const;
  void RebuildIndexLocked();

  // The loading step of LoadActions; the caller holds change_mutex_.
  std::vector<Action> ReadActionFiles(std::vector<int32_t>* file_of_position,
                                      ErrorCode* stopped_by);

  std::mutex change_mutex_;  // serialises changes and their file saves; guards next_generation_
  uint32_t next_generation_ = 1;

  mutable std::mutex data_mutex_;  // guards the records and their index
  std::vector<Action> actions_;
  std::unordered_map<uint16_t, int32_t> id_index_;  // id -> first position
};

// The process-wide action store.
ActionStore& GetActionStore();
