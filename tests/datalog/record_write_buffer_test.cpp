/*
 * Fills a small buffer with encoded alarm records and reads the ids back to check order and
 * capacity. Append refuses a record once the buffer is full, while PutBack may exceed the capacity
 * so that records already accepted are not lost.
 */
#include "datalog/record_write_buffer.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "datalog/log_records.h"
#include "runtime/logger.h"
#include "support/temp_dir.h"

namespace {

std::vector<uint8_t> Alarm(uint32_t id) {
  AlarmRecord record;
  record.id = id;
  std::vector<uint8_t> bytes(kAlarmRecordSize);
  EncodeAlarmRecord(record, bytes.data());
  return bytes;
}

// Steps by whole records, so the byte count must be a multiple of kAlarmRecordSize.
std::vector<uint32_t> IdsOf(const std::vector<uint8_t>& bytes) {
  std::vector<uint32_t> ids;
  for (size_t offset = 0; offset < bytes.size(); offset += kAlarmRecordSize) {
    ids.push_back(RecordIdOf(bytes.data() + offset));
  }
  return ids;
}

TEST(RecordWriteBufferTest, RefusesRecordsBeyondItsCapacityWithALogLine) {
  TempDir logs;
  MainLog().SetLogDirectory(logs.path().c_str());
  MainLog().SetFileLogging(1);
  RecordWriteBuffer buffer("ALARM", kAlarmRecordSize, 2);
  EXPECT_TRUE(buffer.Append(Alarm(1).data()));
  EXPECT_TRUE(buffer.Append(Alarm(2).data()));
  // Capacity is 2, so the third record is refused and the newest id stays 2.
  EXPECT_FALSE(buffer.Append(Alarm(3).data()));
  MainLog().SetFileLogging(0);
  EXPECT_NE(logs.ReadFile("ravix-log-01.txt")
                .find("[ERROR] DFM: ALARM write buffer is full (2 records). Record 3 is lost."),
            std::string::npos);
  EXPECT_EQ(buffer.NewestId(), 2u);
  EXPECT_EQ(IdsOf(buffer.TakeAll()), (std::vector<uint32_t>{1, 2}));
  EXPECT_TRUE(buffer.Empty());
}

TEST(RecordWriteBufferTest, RecordsPutBackStayAheadOfNewerOnesEvenBeyondCapacity) {
  RecordWriteBuffer buffer("DATA", kAlarmRecordSize, 2);
  buffer.Append(Alarm(1).data());
  buffer.Append(Alarm(2).data());
  std::vector<uint8_t> taken = buffer.TakeAll();
  buffer.Append(Alarm(3).data());
  // Record 3 arrived while 1 and 2 were out. Putting those back in front restores id order and
  // leaves three records in a buffer made for two.
  buffer.PutBack(std::move(taken));
  EXPECT_EQ(buffer.Count(), 3u);
  EXPECT_EQ(IdsOf(buffer.TakeAll()), (std::vector<uint32_t>{1, 2, 3}));
}

}  // namespace
