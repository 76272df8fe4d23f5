// record-dump: prints the records of the service's data, alarm and event
// files (current, rolled-over and archive files alike) one per line, oldest
// first, so a person can see what the service logged.
//
// Usage: record-dump PATH ...
//   PATH is a record file, or a directory (the data directory,
//   <root>/home/root/ravix/data) whose record files are all printed in name
//   order. The kind of each file comes from its name ("np.data.",
//   "archive.alarms.", ...). A record whose check byte is wrong is printed as
//   "damaged"; a torn tail (part of a record) is reported, not printed.
//
// Times are printed in UTC. Exit status 1 when a path could not be read.
#include <dirent.h>
#include <sys/stat.h>

#include <algorithm>
#include <cstdio>
#include <ctime>
#include <string>
#include <vector>

#include "datalog/log_files.h"
#include "datalog/log_records.h"
#include "tags/tag.h"

namespace {

const char* const kEventTypeNames[] = {"Error", "Warning", "Information"};

// The kind 0-2 of a file by its name (archives count as their kind); -1 none.
int KindOfFile(const std::string& path) {
  const std::string name = path.substr(path.rfind('/') + 1);
  for (int kind = kLogFileKindCount - 1; kind >= 0; --kind) {
    if (name.find(FileNameText(kind)) != std::string::npos) return kind % kCurrentFileKindCount;
  }
  return -1;
}

std::string UtcTime(uint32_t seconds) {
  const time_t time = static_cast<time_t>(seconds);
  struct tm utc;
  gmtime_r(&time, &utc);
  char text[32];
  strftime(text, sizeof(text), "%Y-%m-%d %H:%M:%S", &utc);
  return text;
}

void PrintData(const uint8_t* bytes) {
  DataRecord record;
  if (!DecodeDataRecord(bytes, &record)) {
    printf("data   damaged\n");
    return;
  }
  printf("data   id %u  %s  tag %d  raw %g  value %g\n", record.id, UtcTime(record.time).c_str(),
         record.tag_id, record.raw_value, record.calculated_value);
}

void PrintAlarm(const uint8_t* bytes) {
  AlarmRecord record;
  if (!DecodeAlarmRecord(bytes, &record)) {
    printf("alarm  damaged\n");
    return;
  }
  printf("alarm  id %u  %s  tag %d  %s  raw %g  value %g\n", record.id,
         UtcTime(record.time).c_str(), record.tag_id, AlarmKindName(record.alarm_kind),
         record.raw_value, record.calculated_value);
}

void PrintEvent(const uint8_t* bytes) {
  EventRecord record;
  if (!DecodeEventRecord(bytes, &record)) {
    printf("event  damaged\n");
    return;
  }
  const char* type = record.event_type < 3 ? kEventTypeNames[record.event_type] : "?";
  printf("event  id %u  %s  event %u  %s  value %u\n", record.id, UtcTime(record.time).c_str(),
         record.event_id, type, record.value);
}

void PrintRecord(int kind, const uint8_t* bytes) {
  if (kind == kDataFiles) {
    PrintData(bytes);
  } else if (kind == kAlarmFiles) {
    PrintAlarm(bytes);
  } else {
    PrintEvent(bytes);
  }
}

bool DumpFile(const std::string& path) {
  const int kind = KindOfFile(path);
  if (kind < 0) return true;  // not a record file
  FILE* file = fopen(path.c_str(), "rbe");
  if (file == nullptr) {
    fprintf(stderr, "record-dump: cannot read %s\n", path.c_str());
    return false;
  }
  printf("# %s\n", path.c_str());
  const size_t size = GetRecordSize(kind);
  uint8_t record[kLargestRecordSize];
  size_t got = 0;
  while ((got = fread(record, 1, size, file)) == size) PrintRecord(kind, record);
  if (got != 0) printf("# torn tail of %zu bytes\n", got);
  fclose(file);
  return true;
}

bool DumpDirectory(const std::string& directory) {
  DIR* listing = opendir(directory.c_str());
  if (listing == nullptr) {
    fprintf(stderr, "record-dump: cannot read %s\n", directory.c_str());
    return false;
  }
  std::vector<std::string> names;
  while (const struct dirent* entry = readdir(listing)) names.push_back(entry->d_name);
  closedir(listing);
  std::sort(names.begin(), names.end());
  bool ok = true;
  for (const std::string& name : names) {
    const std::string path = directory + "/" + name;
    struct stat info;
    if (stat(path.c_str(), &info) == 0 && S_ISREG(info.st_mode)) ok = DumpFile(path) && ok;
  }
  return ok;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) {
    fprintf(stderr, "usage: record-dump FILE-OR-DATA-DIRECTORY ...\n");
    return 2;
  }
  bool ok = true;
  for (int i = 1; i < argc; ++i) {
    struct stat info;
    const std::string path = argv[i];
    if (stat(path.c_str(), &info) == 0 && S_ISDIR(info.st_mode)) {
      ok = DumpDirectory(path) && ok;
    } else {
      ok = DumpFile(path) && ok;
    }
  }
  return ok ? 0 : 1;
}
