/*
 * Converts one action between its record and its text file. A single visitor pairs keys with
 * fields: KeyWriter goes over it once to build the text, KeyReader once for each line read, so
 * both directions share the same keys. Loading starts from a default record, so a key absent from
 * the file leaves its default in place. Saving formats the whole text before the file is touched.
 */
#include "actions/action_file.h"

#include <strings.h>

#include <cerrno>
#include <cstdio>
#include <vector>

#include "app/key_value_file.h"
#include "runtime/atomic_file.h"
#include "runtime/device_path.h"
#include "runtime/logger.h"

namespace {

constexpr const char kActionFileFormat[] = "/home/root/ravix/cfg/action%d_info.txt";

// Every stored key with its field, in the order the file lists them; the
// writer and the reader both walk this one list.
template <typename ActionRecord, typename Visit>
void VisitActionKeys(ActionRecord& a, Visit&& visit) {
  visit("ID", a.id);
  visit("Name", a.name);
  visit("Enabled", a.enabled);
  visit("EventTrigger", a.eventTrigger);
  visit("RepeatInterval", a.repeatInterval);
  visit("TagId", a.tagId);
  visit("ActionAlarm", a.actionAlarm);
  visit("ActionDelay", a.actionDelay);
  visit("TargetRtu", a.targetRtu);
  visit("TargetAddress", a.targetAddress);
  visit("TargetValue", a.targetValue);
  visit("UseTagValue", a.useTagValue);
  visit("TagValue", a.tagValue);
  visit("ActionTime.Hour", a.actionTime.tm_hour);
  visit("ActionTime.Min", a.actionTime.tm_min);
  visit("ActionTime.Sec", a.actionTime.tm_sec);
  visit("WorkHoursStart.Hour", a.workHoursStart.tm_hour);
  visit("WorkHoursStart.Min", a.workHoursStart.tm_min);
  visit("WorkHoursStart.Sec", a.workHoursStart.tm_sec);
  visit("WorkHoursEnd.Hour", a.workHoursEnd.tm_hour);
  visit("WorkHoursEnd.Min", a.workHoursEnd.tm_min);
  visit("WorkHoursEnd.Sec", a.workHoursEnd.tm_sec);
}

struct KeyWriter {
  std::string* text;

  template <typename Number>
  void operator()(const char* key, Number value) const {
    AppendLine(text, "%s = %d", key, static_cast<int>(value));
  }
  // Taking the array by reference keeps its size: N is 32 for the name, so at most 31 characters
  // are written.
  template <size_t N>
  void operator()(const char* key, const char (&value)[N]) const {
    AppendLine(text, "%s = %.*s", key, static_cast<int>(N - 1), value);
  }
};

// Numbers as atoi reads them, cut to the field's width.
template <typename Number>
void Assign(Number* field, const std::string& value) {
  *field = static_cast<Number>(ValueAsInt(value));
}
// More specialised than the number template, so a pointer to the name's array lands here and
// brings its capacity along.
template <size_t N>
void Assign(char (*field)[N], const std::string& value) {
  CopyToField(*field, N, value);
}

struct KeyReader {
  const KeyValueLine* line;

  template <typename Field>
  void operator()(const char* key, Field& field) const {
    // The key picks the field, and the field's type picks the Assign overload. A number too wide
    // for its field wraps: 70000 for TagId is stored as 4464.
    if (strcasecmp(line->key.c_str(), key) == 0) Assign(&field, line->value);
  }
};

}  // namespace

std::string ActionFilePath(int32_t position) {
  // The longest int takes 11 characters, which makes a path of 47 plus the terminator, so 64 bytes
  // do not truncate it.
  char path[64];
  snprintf(path, sizeof(path), kActionFileFormat, static_cast<int>(position));
  return MapDevicePath(path);
}

ErrorCode LoadActionFile(int32_t position, Action* action) {
  *action = Action{};
  const std::string path = ActionFilePath(position);
  std::vector<KeyValueLine> lines;
  if (ReadKeyValueFile(path, &lines) != kOk) {
    // A missing file is how the store's loading finds the end of its list, so it gets its own
    // code. errno has to be tested before another call changes it.
    if (errno == ENOENT) return kErrFileMissing;
    LogError("Failed to open action information file [%s]. errno = %d", path.c_str(), errno);
    return kErrCannotOpen;
  }
  LogDebug("Loading [%s]", path.c_str());
  for (const KeyValueLine& line : lines) VisitActionKeys(*action, KeyReader{&line});
  return kOk;
}

std::string FormatActionFile(const Action& action) {
  std::string text;
  AppendLine(&text, "VERSION = %d", static_cast<int>(kActionFileVersion));
  // The const argument makes the visitor's record type const, so the shared list can read the
  // fields here but not change them.
  VisitActionKeys(action, KeyWriter{&text});
  return text;
}

ErrorCode SaveActionFile(int32_t position, const Action& action) {
  LogDebug("Save ACTION at position %d.", static_cast<int>(position));
  const std::string path = ActionFilePath(position);
  if (SaveFileAtomically(path, FormatActionFile(action)) != kOk) {
    LogError("Failed to open ACTION information file [%s]. errno = %d", path.c_str(), errno);
    return kErrCannotOpen;
  }
  return kOk;
}
