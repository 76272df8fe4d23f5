// The three kinds of records of the data log files and their byte forms.
//
// Data, alarm and event records are stored as fixed-size little-endian
// records with no header or separator; a file is a plain sequence of records
// of one kind. Every record starts with its 32-bit record id and ends with a
// 32-bit check word whose low byte is Checksum8 (seed 0xA5) of all bytes
// before it and whose three upper bytes are 0. The byte forms are written and
// read by explicit byte packing, so they are the same on any host.
//
// Plain values and pure functions: safe from any thread.
#pragma once

#include <cstddef>
#include <cstdint>

constexpr size_t kDataRecordSize = 24;
constexpr size_t kAlarmRecordSize = 28;
constexpr size_t kEventRecordSize = 24;
constexpr size_t kLargestRecordSize = kAlarmRecordSize;

// A tag reading.
struct DataRecord {
  uint32_t id = 0;
  uint32_t time = 0;  // seconds since the epoch, UTC
  int32_t tag_id = 0;
  float raw_value = 0.0f;
  float calculated_value = 0.0f;
};

// An alarm of a tag; alarm_kind is 1-7 (level bands, change, exact value).
struct AlarmRecord {
  uint32_t id = 0;
  uint32_t time = 0;
  int32_t tag_id = 0;
  float raw_value = 0.0f;
  float calculated_value = 0.0f;
  uint32_t alarm_kind = 0;
};

// A system event; event ids and types are in datalog/event_ids.h.
struct EventRecord {
  uint32_t id = 0;
  uint32_t time = 0;
  uint32_t event_id = 0;
  uint32_t event_type = 0;
  uint32_t value = 0;  // an error code or an id
};

void EncodeDataRecord(const DataRecord& record, uint8_t out[kDataRecordSize]);
void EncodeAlarmRecord(const AlarmRecord& record, uint8_t out[kAlarmRecordSize]);
void EncodeEventRecord(const EventRecord& record, uint8_t out[kEventRecordSize]);

// Each decoder returns false, leaving the record unspecified, when the check
// word does not match the bytes.
bool DecodeDataRecord(const uint8_t bytes[kDataRecordSize], DataRecord* record);
bool DecodeAlarmRecord(const uint8_t bytes[kAlarmRecordSize], AlarmRecord* record);
bool DecodeEventRecord(const uint8_t bytes[kEventRecordSize], EventRecord* record);

// True when the check word of a record of any kind matches its other bytes.
bool RecordCheckIsValid(const uint8_t* bytes, size_t size);

// Replaces the id of an encoded record of any kind and renews its check word.
void StampRecordId(uint8_t* bytes, size_t size, uint32_t id);

// The id and time that every record kind holds in its first eight bytes.
uint32_t RecordIdOf(const uint8_t* bytes);
uint32_t RecordTimeOf(const uint8_t* bytes);
