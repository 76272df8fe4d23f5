/*
 * Keeps id and value pairs in memory and in a text file, with the file written first. A change
 * takes change_mutex_, edits a Snapshot and passes it to Commit, which saves it and then swaps it
 * in under data_mutex_. The locks are taken in that order, and neither may be taken twice by one
 * thread: Snapshot and Commit lock data_mutex_ themselves, so they must be called without it.
 */
#include "tags/sensor_list.h"

#include <cerrno>
#include <string>

#include "app/key_value_file.h"
#include "runtime/atomic_file.h"
#include "runtime/logger.h"

namespace {

constexpr char kSensorFileName[] = "sensors.txt";

int32_t IndexOf(const std::vector<SensorEntry>& entries, int32_t id) {
  // The cast makes the signed and unsigned forms of an id equal: -1 and 65535 find the same entry.
  const uint16_t wanted = static_cast<uint16_t>(id);
  for (size_t i = 0; i < entries.size(); ++i) {
    if (static_cast<uint16_t>(entries[i].sensorId) == wanted) return static_cast<int32_t>(i);
  }
  return -1;
}

// Entries of the file's lines: repeated ids dropped, at most the capacity.
std::vector<SensorEntry> EntriesOf(const std::vector<KeyValueLine>& lines,
                                   const std::string& path) {
  std::vector<SensorEntry> entries;
  // One flag for each 16-bit id, so a repeat is found without searching the entries for every
  // line.
  std::vector<bool> id_seen(65536, false);
  for (const KeyValueLine& line : lines) {
    SensorEntry entry;
    entry.sensorId = static_cast<int16_t>(ValueAsInt(line.key));
    entry.value = static_cast<int16_t>(ValueAsInt(line.value));
    const uint16_t key = static_cast<uint16_t>(entry.sensorId);
    // Repeats are tested before the capacity, so a repeated id after entry 3000 is dropped as a
    // repeat and does not end the loading.
    if (id_seen[key]) {
      LogWarning("SENSOR id %d repeats an earlier one; the line is dropped.", entry.sensorId);
      continue;
    }
    if (static_cast<int32_t>(entries.size()) >= kSensorListCapacity) {
      LogWarning("SENSORS file [%s] holds more than %d entries; the rest is not loaded.",
                 path.c_str(), static_cast<int>(kSensorListCapacity));
      break;
    }
    id_seen[key] = true;
    entries.push_back(entry);
  }
  return entries;
}

}  // namespace

ErrorCode SensorList::LoadSensorList() {
  std::lock_guard<std::mutex> change(change_mutex_);
  {
    // Emptied before the file is read, so both failure returns leave an empty list; readers can
    // see it empty while the load runs.
    std::lock_guard<std::mutex> data(data_mutex_);
    entries_.clear();
  }
  const std::string path = ConfigFilePath(kSensorFileName);
  std::vector<KeyValueLine> lines;
  if (ReadKeyValueFile(path, &lines) != kOk) {
    // Depends on errno still holding the cause of the failed read, so no other call may come
    // between the two.
    if (errno == ENOENT) return kErrFileMissing;
    LogError("Failed to open SENSORS file [%s]. errno = %d", path.c_str(), errno);
    return kErrCannotOpen;
  }
  std::vector<SensorEntry> loaded = EntriesOf(lines, path);
  // The entries are parsed before this lock is taken, so readers wait only for the move.
  std::lock_guard<std::mutex> data(data_mutex_);
  entries_ = std::move(loaded);
  return kOk;
}

ErrorCode SensorList::SaveSensorList() {
  std::lock_guard<std::mutex> change(change_mutex_);
  return Commit(Snapshot());
}

ErrorCode SensorList::AddSensor(const SensorEntry* entry) {
  if (entry == nullptr) return kErrMissingArgument;
  std::lock_guard<std::mutex> change(change_mutex_);
  LogDebug("Add SENSOR #%d", entry->sensorId);
  std::vector<SensorEntry> entries = Snapshot();
  const int32_t position = IndexOf(entries, entry->sensorId);
  if (position >= 0) {
    LogDebug("SENSOR Found at #%d", static_cast<int>(position));
    entries[position] = *entry;
  } else {
    LogDebug("Add New SENSOR. Sensor Count = %d", static_cast<int>(entries.size()));
    // Checked only for a new id; replacing an existing entry works in a full list too.
    if (static_cast<int32_t>(entries.size()) >= kSensorListCapacity) return kErrSensorListFull;
    entries.push_back(*entry);
  }
  return Commit(std::move(entries));
}

ErrorCode SensorList::DeleteSensor(int32_t id) {
  std::lock_guard<std::mutex> change(change_mutex_);
  std::vector<SensorEntry> entries = Snapshot();
  const int32_t position = IndexOf(entries, id);
  if (position < 0) return kErrItemNotFound;
  // Order is not kept: deleting B from A, B, C, D gives A, D, C. When the deleted entry is the
  // last one, it is assigned to itself and then removed.
  entries[position] = entries.back();
  entries.pop_back();
  return Commit(std::move(entries));
}

ErrorCode SensorList::ClearSensorList() {
  std::lock_guard<std::mutex> change(change_mutex_);
  // Saves an empty text instead of deleting the file, so a later load finds no entries rather than
  // a missing file.
  return Commit(std::vector<SensorEntry>());
}

ErrorCode SensorList::GetSensorAt(int32_t position, SensorEntry* out) const {
  std::lock_guard<std::mutex> data(data_mutex_);
  if (out == nullptr || position < 0 || position >= static_cast<int32_t>(entries_.size())) {
    return kErrItemNotFound;
  }
  *out = entries_[position];
  return kOk;
}

ErrorCode SensorList::FindSensor(int32_t id, SensorEntry* out) const {
  std::lock_guard<std::mutex> data(data_mutex_);
  const int32_t position = IndexOf(entries_, id);
  if (position < 0) return kErrItemNotFound;
  if (out != nullptr) *out = entries_[position];
  return kOk;
}

// Returns -1 when no entry has the id. The index can be out of date once the lock is released,
// since a deletion moves the last entry.
int32_t SensorList::FindSensorIndex(int32_t id) const {
  std::lock_guard<std::mutex> data(data_mutex_);
  return IndexOf(entries_, id);
}

int32_t SensorList::SensorCount() const {
  std::lock_guard<std::mutex> data(data_mutex_);
  return static_cast<int32_t>(entries_.size());
}

std::vector<SensorEntry> SensorList::Snapshot() const {
  std::lock_guard<std::mutex> data(data_mutex_);
  return entries_;
}

ErrorCode SensorList::Commit(std::vector<SensorEntry> entries) {
  std::string text;
  // Ids are written signed, so 65535 is stored as -1 and loads back to the same key.
  for (const SensorEntry& entry : entries) AppendLine(&text, "%d=%d", entry.sensorId, entry.value);
  const std::string path = ConfigFilePath(kSensorFileName);
  if (SaveFileAtomically(path, text) != kOk) {
    LogError("Failed to open SENSORS file [%s]. errno = %d", path.c_str(), errno);
    return kErrCannotOpen;
  }
  std::lock_guard<std::mutex> data(data_mutex_);
  entries_ = std::move(entries);
  return kOk;
}

SensorList& GetSensorList() {
  static SensorList list;
  return list;
}
