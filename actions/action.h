// The action record: one register write that an alarm or a time of day
// triggers.
//
// An Action writes TargetValue to register TargetAddress of slave TargetRtu
// (the device's own register map when TargetRtu is the device's RTU),
// either while tag TagId's last alarm is of kind ActionAlarm (EventTrigger 1)
// or at ActionTime + ActionDelay and then every RepeatInterval minutes
// (EventTrigger 2), only inside the daily work hours. The configuration
// part is what the action file stores (actions/action_file.h); the run
// state is what the actions task keeps between its passes, never stored and
// zero whenever an action is loaded, added or replaced.
//
// Actions live in the ActionStore (actions/action_store.h); code outside
// the store only ever holds copies. A copy carries the store's generation
// number, which the store checks when the copy's run state is written back.
#pragma once

#include <cstdint>
#include <ctime>

#include "runtime/timer.h"

constexpr int32_t kActionNameCapacity = 32;  // at most 31 characters

// EventTrigger values; any other value never runs.
enum ActionTrigger : uint8_t {
  kActionOnAlarm = 1,
  kActionTimed = 2,
};

struct ActionRunState {
  int64_t detectionTime = 0;   // wall seconds the triggering alarm was first seen; 0 = not yet
  int64_t lastArmingTime = 0;  // wall seconds the run timer was last set; 0 = never
  Timer runTimer{0};           // counts down to the next run of a timed action; expired at 0
};

struct Action {
  int16_t id = 0;  // compared as unsigned 16-bit
  char name[kActionNameCapacity] = {};
  uint8_t enabled = 0;
  uint8_t eventTrigger = 0;
  int16_t repeatInterval = 0;  // minutes
  int16_t tagId = 0;
  uint8_t actionAlarm = 0;
  int16_t actionDelay = 0;  // seconds
  uint8_t targetRtu = 0;
  int32_t targetAddress = 0;  // classic notation: 1.., 10001.., 30001.., 40001..
  int32_t targetValue = 0;
  // Broken-down times of which only tm_hour, tm_min and tm_sec are used.
  struct tm actionTime = {};
  struct tm workHoursStart = {};
  struct tm workHoursEnd = {};  // included in the window
  uint8_t useTagValue = 0;
  int32_t tagValue = 0;

  ActionRunState runState;
  // Set by the store whenever the run state starts afresh. Leave it as
  // copied: ActionStore::UpdateActionRunState refuses an older copy.
  uint32_t generation = 0;
};

// Logs the configuration of an action at debug level, one field a line.
void PrintAction(const Action& action);
