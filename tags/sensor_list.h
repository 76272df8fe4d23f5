// The sensor list: pairs of 16-bit numbers kept for a future caller.
//
// Up to 3000 entries, each a sensor id and the number stored for it, in
// list order, mirrored in "/home/root/ravix/cfg/sensors.txt" as one
// "id=value" line per entry. Nothing in the service loads, changes or reads
// the list yet; the store is complete so that a caller can start using it.
//
// Threads: every operation is safe from any thread. Reads copy under a lock
// held only for the copy. Changes are serialised by a second lock held
// across the save; a change is computed on a copy, saved, and committed to
// memory only when the save succeeded, so a failed save changes nothing.
#pragma once

#include <cstdint>
#include <mutex>
#include <vector>

#include "runtime/error_codes.h"

constexpr int32_t kSensorListCapacity = 3000;

struct SensorEntry {
  int16_t sensorId = 0;  // the key; compared as unsigned 16-bit
  int16_t value = 0;
};

class SensorList {
 public:
  SensorList() = default;
  SensorList(const SensorList&) = delete;
  SensorList& operator=(const SensorList&) = delete;

  // Replaces the entries with those of the file; a repeated id is dropped
  // with a warning, lines beyond 3000 with one warning. 0; 924 the file does
  // not exist; 916 it cannot be opened (logged). The list is empty after a
  // failure.
  ErrorCode LoadSensorList();
  // 0, or 916 when the file cannot be written (logged).
  ErrorCode SaveSensorList();
  // Replaces the entry with the same id or appends. 915 without an entry;
  // 1630 a new id when the list is full; 916 the save failed (nothing changed).
  ErrorCode AddSensor(const SensorEntry* entry);
  // The last entry takes the place of the deleted one. 910; 916.
  ErrorCode DeleteSensor(int32_t id);
  // 0 or 916 (nothing changed).
  ErrorCode ClearSensorList();

  // 910 outside 0..count-1 or without out.
  ErrorCode GetSensorAt(int32_t position, SensorEntry* out) const;
  // 910 when no entry has the id; out may be null to only ask.
  ErrorCode FindSensor(int32_t id, SensorEntry* out) const;
  int32_t FindSensorIndex(int32_t id) const;
  int32_t SensorCount() const;

 private:
  std::vector<SensorEntry> Snapshot() const;
  // Saves entries and, when that succeeded, makes them the list. The caller
  // holds change_mutex_.
  ErrorCode Commit(std::vector<SensorEntry> entries);

  std::mutex change_mutex_;        // serialises changes and their saves
  mutable std::mutex data_mutex_;  // guards entries_
  std::vector<SensorEntry> entries_;
};

// The process-wide sensor list (empty: the service never loads it).
SensorList& GetSensorList();
