// Statistics of the record files: first and next record id, record count and
// the times of the first and last records.
//
// SummarizeLogFiles scans every current and archive file of the data
// directory once, at start-up, so that the record id counter continues above
// every id already on disk. Writers never append out of id order (the data
// file manager hands out ids in write order), so the newest record of a file
// is its last one; a damaged or zeroed tail left by a power loss is stepped
// over back to the last record whose check is right.
//
// Thread safety: the caller holds the data file manager's file lock, so that
// no file changes during the scan. LogStatistics is a plain value.
#pragma once

#include <cstdint>
#include <ctime>
#include <string>

// The figures the configuration tool reads as the log information.
struct LogStatistics {
  uint32_t FirstId = 0;
  uint32_t NextId = 0;
  uint32_t RecCount = 0;
  struct tm StartTime {};  // local time of the first record; all zero when there is none
  struct tm EndTime {};    // local time of the newest record written
};

// What a scan of the record files found.
struct LogFileSummary {
  static constexpr uint32_t kNoFirstId = 2147483647;

  uint32_t first_id = kNoFirstId;  // lowest id at the start of a file
  uint32_t first_time = 0;
  uint32_t last_id = 0;  // highest id at the end of a file; 0 when there is no record
  uint32_t last_time = 0;
  uint32_t record_count = 0;  // whole records of all files, damaged ones included
};

LogFileSummary SummarizeLogFiles(const std::string& data_directory);
