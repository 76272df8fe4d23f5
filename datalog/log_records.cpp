/*
 * Packs records into their byte forms and back. The encoders place each field at a fixed offset
 * and finish with the check word; the decoders test that word before they fill any field. Id and
 * time sit at offsets 0 and 4 in all three forms, which lets StampRecordId, RecordIdOf and
 * RecordTimeOf work without knowing the kind.
 */
#include "datalog/log_records.h"

#include <cstring>

#include "runtime/checksums.h"

namespace {

// Lowest byte first: 0x01020304 is stored as 04 03 02 01.
void PutU32(uint8_t* out, uint32_t value) {
  out[0] = static_cast<uint8_t>(value);
  out[1] = static_cast<uint8_t>(value >> 8);
  out[2] = static_cast<uint8_t>(value >> 16);
  out[3] = static_cast<uint8_t>(value >> 24);
}

uint32_t GetU32(const uint8_t* bytes) {
  // Each byte is widened before the shift; a plain uint8_t would promote to int, and a high byte
  // of 0x80 or more would be shifted into its sign bit.
  return static_cast<uint32_t>(bytes[0]) | static_cast<uint32_t>(bytes[1]) << 8 |
         static_cast<uint32_t>(bytes[2]) << 16 | static_cast<uint32_t>(bytes[3]) << 24;
}

void PutFloat(uint8_t* out, float value) {
  uint32_t bits;
  // memcpy carries the bit pattern over without breaking the aliasing rules, so the stored value
  // is exact, not converted to an integer.
  memcpy(&bits, &value, sizeof(bits));
  PutU32(out, bits);
}

float GetFloat(const uint8_t* bytes) {
  const uint32_t bits = GetU32(bytes);
  float value;
  memcpy(&value, &bits, sizeof(value));
  return value;
}

// The last four bytes are left out because they hold the result. The size must be at least 4, or
// the subtraction wraps.
uint32_t CheckWordFor(const uint8_t* bytes, size_t size) {
  return Checksum8(bytes, size - 4, kRecordChecksumSeed);
}

void PutCheckWord(uint8_t* bytes, size_t size) {
  PutU32(bytes + size - 4, CheckWordFor(bytes, size));
}

}  // namespace

void EncodeDataRecord(const DataRecord& record, uint8_t out[kDataRecordSize]) {
  PutU32(out, record.id);
  PutU32(out + 4, record.time);
  // The cast keeps the bits of a negative tag id: -1 is stored as 0xFFFFFFFF and the decoder's
  // cast restores it.
  PutU32(out + 8, static_cast<uint32_t>(record.tag_id));
  PutFloat(out + 12, record.raw_value);
  PutFloat(out + 16, record.calculated_value);
  // Must come last, since it covers all the fields written above.
  PutCheckWord(out, kDataRecordSize);
}

void EncodeAlarmRecord(const AlarmRecord& record, uint8_t out[kAlarmRecordSize]) {
  PutU32(out, record.id);
  PutU32(out + 4, record.time);
  PutU32(out + 8, static_cast<uint32_t>(record.tag_id));
  PutFloat(out + 12, record.raw_value);
  PutFloat(out + 16, record.calculated_value);
  // The first 20 bytes match the data record's layout; the kind follows at 20, which moves the
  // check word to 24.
  PutU32(out + 20, record.alarm_kind);
  PutCheckWord(out, kAlarmRecordSize);
}

void EncodeEventRecord(const EventRecord& record, uint8_t out[kEventRecordSize]) {
  PutU32(out, record.id);
  PutU32(out + 4, record.time);
  PutU32(out + 8, record.event_id);
  PutU32(out + 12, record.event_type);
  PutU32(out + 16, record.value);
  PutCheckWord(out, kEventRecordSize);
}

bool DecodeDataRecord(const uint8_t bytes[kDataRecordSize], DataRecord* record) {
  if (!RecordCheckIsValid(bytes, kDataRecordSize)) return false;
  record->id = GetU32(bytes);
  record->time = GetU32(bytes + 4);
  record->tag_id = static_cast<int32_t>(GetU32(bytes + 8));
  record->raw_value = GetFloat(bytes + 12);
  record->calculated_value = GetFloat(bytes + 16);
  return true;
}

bool DecodeAlarmRecord(const uint8_t bytes[kAlarmRecordSize], AlarmRecord* record) {
  if (!RecordCheckIsValid(bytes, kAlarmRecordSize)) return false;
  record->id = GetU32(bytes);
  record->time = GetU32(bytes + 4);
  record->tag_id = static_cast<int32_t>(GetU32(bytes + 8));
  record->raw_value = GetFloat(bytes + 12);
  record->calculated_value = GetFloat(bytes + 16);
  record->alarm_kind = GetU32(bytes + 20);
  return true;
}

bool DecodeEventRecord(const uint8_t bytes[kEventRecordSize], EventRecord* record) {
  if (!RecordCheckIsValid(bytes, kEventRecordSize)) return false;
  record->id = GetU32(bytes);
  record->time = GetU32(bytes + 4);
  record->event_id = GetU32(bytes + 8);
  record->event_type = GetU32(bytes + 12);
  record->value = GetU32(bytes + 16);
  return true;
}

bool RecordCheckIsValid(const uint8_t* bytes, size_t size) {
  // Compares all 32 bits, so a damaged upper byte of the check word also fails the record.
  return GetU32(bytes + size - 4) == CheckWordFor(bytes, size);
}

void StampRecordId(uint8_t* bytes, size_t size, uint32_t id) {
  // The id is among the checked bytes, so changing it without renewing the check word would make
  // the record invalid.
  PutU32(bytes, id);
  PutCheckWord(bytes, size);
}

// Does not test the check word; callers reading from disk validate first, as ReadRecordAt does.
uint32_t RecordIdOf(const uint8_t* bytes) { return GetU32(bytes); }

uint32_t RecordTimeOf(const uint8_t* bytes) { return GetU32(bytes + 4); }
