/*
 * Maps a record kind to its record size and file name text, lists the files of a kind and reads
 * the id and time of a single record. GetRecordSize and FileNameText hold the mapping; GetFiles
 * selects directory entries by the text, and ReadRecordAt takes its read length from the size.
 * Nothing is kept between calls.
 */
#include "datalog/log_files.h"

#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "datalog/log_records.h"
#include "runtime/logger.h"

namespace {

// Indexed by LogFileKind, so the order must follow that enum.
constexpr const char* kFileNameTexts[kLogFileKindCount] = {
    "np.data.", "np.alarms.", "np.events.", "archive.data.", "archive.alarms.", "archive.events.",
};

bool IsKnownKind(int kind) { return kind >= 0 && kind < kLogFileKindCount; }

}  // namespace

size_t GetRecordSize(int kind) {
  switch (kind) {
    case kDataFiles:
    case kDataArchives: return kDataRecordSize;
    case kAlarmFiles:
    case kAlarmArchives: return kAlarmRecordSize;
    case kEventFiles:
    case kEventArchives: return kEventRecordSize;
    default: return 0;
  }
}

const char* FileNameText(int kind) { return IsKnownKind(kind) ? kFileNameTexts[kind] : nullptr; }

std::string DailyFileName(int kind, const struct tm& local_date) {
  if (kind < 0 || kind >= kCurrentFileKindCount) return std::string();
  char name[64];
  // tm_year counts from 1900 and tm_mon from 0: the values 124, 0 and 5 for the alarm kind give
  // "np.alarms.20240105".
  snprintf(name, sizeof(name), "%s%04d%02d%02d", kFileNameTexts[kind], local_date.tm_year + 1900,
           local_date.tm_mon + 1, local_date.tm_mday);
  return name;
}

ErrorCode GetFiles(const std::string& directory, int kind, std::vector<std::string>* list) {
  LogDebug("DFM: GetFiles Started. File ID = %d.", kind);
  DIR* dir = opendir(directory.c_str());
  if (dir == nullptr) {
    LogDebug("DFM: GetFiles : Open Dir Failed");
    return kErrCannotOpenDirectory;
  }
  // Cleared after the open succeeded, so a failed open leaves the caller's list as it was.
  list->clear();
  const char* text = FileNameText(kind);
  while (struct dirent* entry = readdir(dir)) {
    const std::string path = directory + "/" + entry->d_name;
    LogDebug("DFM: GetFiles : Check filepath [%s].", path.c_str());
    struct stat info;
    // lstat does not follow symbolic links, so a link to a directory passes the directory test
    // below.
    if (lstat(path.c_str(), &info) != 0) {
      LogError("DFM: GetFiles : Cannot get info for file [%s]", path.c_str());
      continue;
    }
    if (S_ISDIR(info.st_mode)) {
      LogDebug("DFM: GetFiles : It is directory, skip it..");
      continue;
    }
    // Matching anywhere in the name also finds rolled-over files such as
    // "np.data.20231114.1700000000". An unknown kind has no text and ends with an empty list and
    // kOk.
    if (text != nullptr && strstr(entry->d_name, text) != nullptr) {
      list->push_back(path);
      LogDebug("DFM: GetFiles : File [%s] Added to the List.", path.c_str());
    }
  }
  LogDebug("DFM: GetFiles : No more DIR Items. Break.");
  LogDebug("DFM: GetFiles : Close DIR.");
  closedir(dir);
  LogDebug("DFM: GetFiles Completed.");
  return kOk;
}

ErrorCode ReadRecordAt(int fd, int kind, int64_t offset, uint32_t* id, uint32_t* time) {
  const size_t size = GetRecordSize(kind);
  uint8_t bytes[kLargestRecordSize];
  if (size == 0 || offset < 0) return kErrReadFailed;
  ssize_t got;
  do {
    // pread leaves the file position alone; a read interrupted by a signal is repeated.
    got = pread(fd, bytes, size, static_cast<off_t>(offset));
  } while (got < 0 && errno == EINTR);
  // A torn tail ends here: in a 50-byte data file, offset 48 yields 2 bytes instead of 24.
  if (got != static_cast<ssize_t>(size)) return kErrReadFailed;
  if (!RecordCheckIsValid(bytes, size)) return kErrRecordChecksum;
  *id = RecordIdOf(bytes);
  *time = RecordTimeOf(bytes);
  return kOk;
}
