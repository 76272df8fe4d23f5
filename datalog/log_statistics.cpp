/*
 * Gathers the record count and the lowest and highest record ids, with their times, over the files
 * of all six kinds. SummarizeLogFiles lists each kind and passes its files to SummarizeFile, which
 * adds to one shared summary. Just the ends of a file are read, which relies on ids growing within
 * it; FindValidRecord moves inward past damaged records.
 */
#include "datalog/log_statistics.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <vector>

#include "datalog/log_files.h"
#include "runtime/error_codes.h"
#include "runtime/logger.h"

namespace {

struct FoundRecord {
  uint32_t id = 0;
  uint32_t time = 0;
};

// Walks from record index `start` by `step` (+1 or -1) to the first record
// whose check is right. A bad record at the start is reported once.
bool FindValidRecord(int fd, int kind, int64_t count, int64_t start, int step, const char* which,
                     FoundRecord* found) {
  const int64_t size = static_cast<int64_t>(GetRecordSize(kind));
  // The bounds serve both directions, and an empty file, whose last index is -1, never enters the
  // loop.
  for (int64_t index = start; index >= 0 && index < count; index += step) {
    const ErrorCode result = ReadRecordAt(fd, kind, index * size, &found->id, &found->time);
    if (result == kOk) return true;
    if (index == start) LogError("DFM: Cannot get %s RECORD INFO. ec = %d", which, result);
    // A wrong check concerns one record, so the walk goes on; any other error ends it.
    if (result != kErrRecordChecksum) return false;
  }
  return false;
}

void SummarizeFile(const std::string& path, int kind, LogFileSummary* summary) {
  const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) {
    LogError("DFM: Cannot open DATA FILE [%s]. errno = %d", path.c_str(), errno);
    return;
  }
  struct stat info;
  // When fstat fails the file counts as empty.
  const int64_t size = fstat(fd, &info) == 0 ? static_cast<int64_t>(info.st_size) : 0;
  // The division drops a torn tail: 100 bytes of data records count as 4.
  const int64_t count = size / static_cast<int64_t>(GetRecordSize(kind));
  // Counted from the size alone, so records with a wrong check are included.
  summary->record_count += static_cast<uint32_t>(count);
  LogDebug("DFM: File [%s]. Size: %d, Records: %d", path.c_str(), static_cast<int>(size),
           static_cast<int>(count));

  FoundRecord first;
  if (FindValidRecord(fd, kind, count, 0, +1, "FIRST", &first)) {
    LogDebug("DFM: First Record Id = %d.", static_cast<int>(first.id));
    if (first.id < summary->first_id) {
      LogDebug("DFM: Update First Record ID.");
      summary->first_id = first.id;
      summary->first_time = first.time;
    }
    FoundRecord last;
    // Reached after a valid first record was found, so this walk finds at least that one unless a
    // read fails.
    if (FindValidRecord(fd, kind, count, count - 1, -1, "LAST", &last)) {
      LogDebug("DFM: Last Record Id = %d.", static_cast<int>(last.id));
      if (last.id > summary->last_id) {
        LogDebug("DFM: Update Last Record ID.");
        summary->last_id = last.id;
        summary->last_time = last.time;
      }
    }
  }
  close(fd);
}

}  // namespace

LogFileSummary SummarizeLogFiles(const std::string& data_directory) {
  LogFileSummary summary;
  for (int kind = 0; kind < kLogFileKindCount; ++kind) {
    std::vector<std::string> files;
    // A kind that cannot be listed or has no files is passed over, and the other kinds still
    // count.
    if (GetFiles(data_directory, kind, &files) != kOk || files.empty()) continue;
    // readdir gives no fixed order; sorting makes the log output and the choice between equal ids
    // repeatable.
    std::sort(files.begin(), files.end());
    LogDebug("DFM: Calculate records in files ...");
    for (const std::string& path : files) SummarizeFile(path, kind, &summary);
  }
  return summary;
}
