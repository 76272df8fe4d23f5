/*
 * Builds directories of record files and checks the summary drawn from them: lowest and highest id
 * with their times, and the number of records. The helpers encode runs of consecutive ids whose
 * times follow from the ids, so an expected time can be read off the id. The file names and
 * damaged tails are chosen so that neither name order nor the last bytes of a file lead straight
 * to the right answer.
 */
#include "datalog/log_statistics.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "datalog/log_records.h"
#include "support/temp_dir.h"

namespace {

// Both ends are included: 3 to 9 makes seven records. The time is 1699000000 plus the id, so id 44
// carries 1699000044.
std::string DataRecords(uint32_t first_id, uint32_t last_id) {
  std::string bytes;
  for (uint32_t id = first_id; id <= last_id; ++id) {
    DataRecord record;
    record.id = id;
    record.time = 1699000000 + id;
    uint8_t encoded[kDataRecordSize];
    EncodeDataRecord(record, encoded);
    bytes.append(reinterpret_cast<char*>(encoded), sizeof(encoded));
  }
  return bytes;
}

std::string AlarmRecords(uint32_t first_id, uint32_t last_id) {
  std::string bytes;
  for (uint32_t id = first_id; id <= last_id; ++id) {
    AlarmRecord record;
    record.id = id;
    record.time = 1699000000 + id;
    uint8_t encoded[kAlarmRecordSize];
    EncodeAlarmRecord(record, encoded);
    bytes.append(reinterpret_cast<char*>(encoded), sizeof(encoded));
  }
  return bytes;
}

std::string EventRecords(uint32_t first_id, uint32_t last_id) {
  std::string bytes;
  for (uint32_t id = first_id; id <= last_id; ++id) {
    EventRecord record;
    record.id = id;
    record.time = 1699000000 + id;
    uint8_t encoded[kEventRecordSize];
    EncodeEventRecord(record, encoded);
    bytes.append(reinterpret_cast<char*>(encoded), sizeof(encoded));
  }
  return bytes;
}

TEST(LogStatisticsTest, FindsTheHighestIdAcrossAllKindsAndFiles) {
  TempDir dir;
  // Oldest records in an archive; the newest day has a rolled-over file that
  // sorts after its current file although it holds the older records.
  dir.WriteFile("archive.data.20231112080000", DataRecords(3, 9));
  dir.WriteFile("np.data.20231113", DataRecords(10, 12));
  dir.WriteFile("np.data.20231114.1699950000", DataRecords(13, 20));
  dir.WriteFile("np.data.20231114", DataRecords(40, 41));
  // A torn tail after a power loss.
  dir.WriteFile("np.alarms.20231114", AlarmRecords(21, 25) + std::string(5, '\x7f'));
  // A zero-filled tail left by a power loss: two whole records of zeros.
  dir.WriteFile("np.events.20231114", EventRecords(30, 44) + std::string(48, '\0'));
  dir.WriteFile("unrelated.txt", "not a record file");
  // A directory whose name starts like a data file must add nothing to the summary.
  dir.Make("np.data.folder/x");

  const LogFileSummary summary = SummarizeLogFiles(dir.path());
  EXPECT_EQ(summary.last_id, 44u);
  EXPECT_EQ(summary.last_time, 1699000044u);
  EXPECT_EQ(summary.first_id, 3u);
  EXPECT_EQ(summary.first_time, 1699000003u);
  // The terms follow the order of the files above. The 17 is 15 event records plus the two whole
  // records of zeros: the count includes them, although they do not affect the highest id. The
  // torn 5 bytes count for nothing.
  EXPECT_EQ(summary.record_count, 7u + 3 + 8 + 2 + 5 + 17);
}

TEST(LogStatisticsTest, EmptyOrMissingDirectoryHasNoRecords) {
  TempDir dir;
  // An empty record file must give the same result as no directory at all, so both go through the
  // same checks.
  dir.WriteFile("np.data.20231114", "");
  for (const std::string& directory : {dir.path(), dir.path() + "/missing"}) {
    const LogFileSummary summary = SummarizeLogFiles(directory);
    EXPECT_EQ(summary.first_id, LogFileSummary::kNoFirstId) << directory;
    EXPECT_EQ(summary.last_id, 0u) << directory;
    EXPECT_EQ(summary.record_count, 0u) << directory;
  }
}

}  // namespace
