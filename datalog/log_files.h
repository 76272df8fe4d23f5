// Names, kinds and listing of the record files in the data directory.
//
// The data directory holds the current files of the three record kinds
// ("np.data.YYYYMMDD", "np.alarms.YYYYMMDD", "np.events.YYYYMMDD", plus
// rolled-over files of the same name with a suffix) and their archives
// ("archive.data.YYYYMMDDhhmmss" and so on). The kind numbers below are also
// the file types of the configuration protocol, so they never change.
//
// Free functions without shared state: safe from any thread. Callers that
// need a stable directory listing hold the data file manager's file lock.
#pragma once

#include <cstddef>
#include <cstdint>
#include <ctime>
#include <string>
#include <vector>

#include "runtime/error_codes.h"

// Board path of the data directory (map it with MapDevicePath).
constexpr char kDataDirectoryBoardPath[] = "/home/root/ravix/data";

enum LogFileKind : int {
  kDataFiles = 0,
  kAlarmFiles = 1,
  kEventFiles = 2,
  kDataArchives = 3,
  kAlarmArchives = 4,
  kEventArchives = 5,
};
constexpr int kLogFileKindCount = 6;
constexpr int kCurrentFileKindCount = 3;  // kinds 0-2 are written; 3-5 are their archives

// Record size of a kind: 24, 28 or 24 (archives like their current files); 0 for any other.
size_t GetRecordSize(int kind);

// The text every file name of the kind contains ("np.data.", "archive.alarms.", ...);
// nullptr for an unknown kind.
const char* FileNameText(int kind);

// "np.data.20231114" and so on: the current file of a kind 0-2 for a local date;
// empty for other kinds.
std::string DailyFileName(int kind, const struct tm& local_date);

// Replaces list with the paths ("<directory>/<name>") of every entry of the
// directory that is not a directory and whose name contains the kind's text,
// in directory order. 921 when the directory cannot be opened.
ErrorCode GetFiles(const std::string& directory, int kind, std::vector<std::string>* list);

// Reads the record of the kind at a byte offset of an open file: 0 with its
// id and time; 919 when no whole record is there; 1006 when its check is wrong.
ErrorCode ReadRecordAt(int fd, int kind, int64_t offset, uint32_t* id, uint32_t* time);
