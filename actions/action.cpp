/*
 * Writes an action's settings to the debug log as labelled values; the run state, the generation
 * and the three clock times are left out.
 */
#include "actions/action.h"

#include "runtime/logger.h"

namespace {

const char* YesNo(uint8_t flag) { return flag != 0 ? "YES" : "NO"; }

}  // namespace

void PrintAction(const Action& action) {
  LogDebug("**** ACTION ITEM INFO *****");
  LogDebug("Id             : %d", action.id);
  // The precision ends the read after 31 characters, so a name that fills its array without a
  // terminator is not read past its end.
  LogDebug("Name           : %.*s", kActionNameCapacity - 1, action.name);
  LogDebug("Enabled        : %s", YesNo(action.enabled));
  LogDebug("EventTrigger   : %d", action.eventTrigger);
  LogDebug("RepeatInterval : %d min", action.repeatInterval);
  LogDebug("TagId          : %d", action.tagId);
  LogDebug("ActionAlarm    : %d", action.actionAlarm);
  LogDebug("ActionDelay    : %d sec", action.actionDelay);
  LogDebug("TargetRtu      : %d", action.targetRtu);
  LogDebug("TargetAddress  : %d", static_cast<int>(action.targetAddress));
  LogDebug("TargetValue    : %d", static_cast<int>(action.targetValue));
  LogDebug("UseTagValue    : %s", YesNo(action.useTagValue));
  LogDebug("TagValue       : %d", static_cast<int>(action.tagValue));
}
