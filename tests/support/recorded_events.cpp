/*
 * Reads a manager's event files back from disk and decodes them in fixed-size steps; a failed file
 * listing yields an empty result.
 */
#include "support/recorded_events.h"

#include <gtest/gtest.h>

#include <string>

#include "datalog/log_files.h"
#include "support/temp_dir.h"

std::vector<EventRecord> RecordedEvents(const DataFileManager& manager) {
  std::vector<EventRecord> events;
  std::vector<std::string> files;
  if (GetFiles(manager.DataDirectory(), kEventFiles, &files) != kOk) return events;
  for (const std::string& file : files) {
    const std::string bytes = ReadWholeFile(file);
    EXPECT_EQ(bytes.size() % kEventRecordSize, 0u) << file;
    // A partial record at the end is reported above but not decoded.
    for (size_t at = 0; at + kEventRecordSize <= bytes.size(); at += kEventRecordSize) {
      EventRecord record;
      EXPECT_TRUE(DecodeEventRecord(reinterpret_cast<const uint8_t*>(bytes.data()) + at, &record))
          << file << " at " << at;
      // EXPECT_TRUE does not stop the loop, so a record that failed to decode is still added.
      events.push_back(record);
    }
  }
  return events;
}
