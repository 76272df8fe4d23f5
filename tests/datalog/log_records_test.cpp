/*
 * Pins the byte layout of data, alarm and event records and the check that guards them. Fixed
 * records are encoded and compared byte for byte, then round trips, damaged bytes and a changed id
 * show that decoding accepts a record only while its check matches. A failure in the layout test
 * means that record files already written would no longer be readable.
 */
#include "datalog/log_records.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

std::vector<uint8_t> Bytes(std::initializer_list<int> values) {
  std::vector<uint8_t> bytes;
  for (int value : values) bytes.push_back(static_cast<uint8_t>(value));
  return bytes;
}

TEST(LogRecordsTest, EncodesTheStoredByteForms) {
  uint8_t data[kDataRecordSize];
  DataRecord data_record;
  data_record.id = 1000;
  data_record.time = 1700000000;
  data_record.tag_id = 7;
  data_record.raw_value = 1.0f;
  data_record.calculated_value = 2.0f;
  EncodeDataRecord(data_record, data);
  // Fields are little-endian 32-bit values, with the check in the last four bytes. Here the other
  // bytes add up to 0x39A, and the low byte of 0xA5 - 0x39A is 0x0B.
  EXPECT_EQ(std::vector<uint8_t>(data, data + sizeof(data)),
            Bytes({0xE8, 0x03, 0x00, 0x00, 0x00, 0xF1, 0x53, 0x65, 0x07, 0x00, 0x00, 0x00,
                   0x00, 0x00, 0x80, 0x3F, 0x00, 0x00, 0x00, 0x40, 0x0B, 0x00, 0x00, 0x00}));

  // Check byte by hand: 0xA5 - (E9+03+F1+53+65+07+80+3F+40+03 = 0x39E) = 0x07.
  uint8_t alarm[kAlarmRecordSize];
  AlarmRecord alarm_record;
  alarm_record.id = 1001;
  alarm_record.time = 1700000000;
  alarm_record.tag_id = 7;
  alarm_record.raw_value = 1.0f;
  alarm_record.calculated_value = 2.0f;
  alarm_record.alarm_kind = 3;
  EncodeAlarmRecord(alarm_record, alarm);
  EXPECT_EQ(std::vector<uint8_t>(alarm, alarm + sizeof(alarm)),
            Bytes({0xE9, 0x03, 0x00, 0x00, 0x00, 0xF1, 0x53, 0x65, 0x07, 0x00, 0x00, 0x00,
                   0x00, 0x00, 0x80, 0x3F, 0x00, 0x00, 0x00, 0x40, 0x03, 0x00, 0x00, 0x00,
                   0x07, 0x00, 0x00, 0x00}));

  uint8_t event[kEventRecordSize];
  EventRecord event_record;
  event_record.id = 1002;
  event_record.time = 1700000000;
  event_record.event_id = 79;
  event_record.event_type = 2;
  event_record.value = 233;
  EncodeEventRecord(event_record, event);
  // The same rule gives 0xD5: the bytes before the check add up to 0x3D0, and 0xA5 - 0xD0 wraps to
  // 0xD5 in one byte.
  EXPECT_EQ(std::vector<uint8_t>(event, event + sizeof(event)),
            Bytes({0xEA, 0x03, 0x00, 0x00, 0x00, 0xF1, 0x53, 0x65, 0x4F, 0x00, 0x00, 0x00,
                   0x02, 0x00, 0x00, 0x00, 0xE9, 0x00, 0x00, 0x00, 0xD5, 0x00, 0x00, 0x00}));
}

TEST(LogRecordsTest, DecodesWhatItEncodesAndKeepsNegativeTagIds) {
  AlarmRecord in;
  in.id = 0xFFFFFFF0u;
  in.time = 4000000000u;  // past 2038: the field is unsigned
  in.tag_id = -5;
  in.raw_value = -1.5f;
  in.calculated_value = 1e30f;
  in.alarm_kind = 7;
  uint8_t bytes[kAlarmRecordSize];
  EncodeAlarmRecord(in, bytes);
  AlarmRecord out;
  ASSERT_TRUE(DecodeAlarmRecord(bytes, &out));
  EXPECT_EQ(out.id, in.id);
  EXPECT_EQ(out.time, in.time);
  EXPECT_EQ(out.tag_id, -5);
  // Exact comparison of floats is right here, because the stored bits are expected back without
  // any arithmetic on them.
  EXPECT_EQ(out.raw_value, -1.5f);
  EXPECT_EQ(out.calculated_value, 1e30f);
  EXPECT_EQ(out.alarm_kind, 7u);
}

TEST(LogRecordsTest, RejectsDamagedRecords) {
  struct Case {
    const char* name;
    size_t offset;
    // Offset 9 lies in the tag id, 20 is the low byte of the check and 22 one of its upper bytes,
    // which must stay zero.
    uint8_t value;
  } cases[] = {
      {"field byte changed", 9, 0x08},
      {"check byte changed", 20, 0x0C},
      {"upper check byte set", 22, 0x01},
  };
  for (const Case& c : cases) {
    DataRecord record;
    record.id = 1000;
    record.tag_id = 7;
    uint8_t bytes[kDataRecordSize];
    EncodeDataRecord(record, bytes);
    bytes[c.offset] = c.value;
    DataRecord decoded;
    EXPECT_FALSE(DecodeDataRecord(bytes, &decoded)) << c.name;
  }
  // Zeros add up to 0, which calls for a check of 0xA5, so the stored 0 does not match.
  const uint8_t zeros[kEventRecordSize] = {};
  EventRecord event;
  EXPECT_FALSE(DecodeEventRecord(zeros, &event)) << "a zero-filled tail is no record";
}

TEST(LogRecordsTest, StampingAnIdRenewsTheCheck) {
  EventRecord record;
  record.event_id = 79;
  uint8_t bytes[kEventRecordSize];
  EncodeEventRecord(record, bytes);
  // The id is changed in bytes that are already encoded. The check covers the id, so it has to be
  // renewed in the same step or decoding would refuse the record.
  StampRecordId(bytes, sizeof(bytes), 1002);
  EventRecord decoded;
  ASSERT_TRUE(DecodeEventRecord(bytes, &decoded));
  EXPECT_EQ(decoded.id, 1002u);
  EXPECT_EQ(RecordIdOf(bytes), 1002u);
}

}  // namespace
