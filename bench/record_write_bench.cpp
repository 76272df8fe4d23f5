// Records per second written through the DataFileManager, at log level 0 and
// at log level 2 (file logging on), against two references in the same run:
// a plain loop of write() of the same 24-byte records to one open file (the
// ceiling), and one open, write and close per record (the cost of the file
// handling alone).
//
// Usage: record_write_bench [records]   (default 20000)
#include <fcntl.h>
#include <ftw.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "datalog/data_file_manager.h"
#include "datalog/log_records.h"
#include "runtime/device_path.h"
#include "runtime/logger.h"
#include "runtime/timer.h"

namespace {

// Returns 0 even when the removal fails, because a non-zero result would make nftw stop the walk
// and leave the rest of the tree behind.
int RemoveEntry(const char* path, const struct stat*, int, struct FTW*) {
  remove(path);
  return 0;
}

// FTW_DEPTH visits a directory after its contents, so it is empty when its turn comes. FTW_PHYS
// removes symbolic links themselves and does not follow them out of the tree.
void RemoveTree(const std::string& path) { nftw(path.c_str(), RemoveEntry, 16, FTW_DEPTH | FTW_PHYS); }

// Creates each parent before its child: "/a/b" gives "/a", then "/a/b". Starting at 1 skips the
// empty name before the leading slash. Errors are ignored, so directories that already exist do no
// harm.
void MakeDirectoryPath(const std::string& path) {
  for (size_t i = 1; i <= path.size(); ++i) {
    if (i == path.size() || path[i] == '/') mkdir(path.substr(0, i).c_str(), 0755);
  }
}

// The two reference loops call this inside their timed part, so they pay for encoding just as the
// manager does and the ratios compare file handling.
void EncodeSample(uint32_t id, uint8_t out[kDataRecordSize]) {
  DataRecord record;
  record.id = id;
  record.time = 1700000000;
  record.tag_id = 7;
  record.raw_value = 1.0f;
  record.calculated_value = 2.0f;
  EncodeDataRecord(record, out);
}

double PlainWriteLoop(const std::string& path, int records) {
  uint8_t bytes[kDataRecordSize];
  const int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  if (fd < 0) return 0.0;
  // The clock starts after the open and stops before the close, so the ceiling holds encoding and
  // write() calls alone.
  const double start = MonotonicSeconds();
  for (int i = 0; i < records; ++i) {
    EncodeSample(static_cast<uint32_t>(i), bytes);
    if (write(fd, bytes, sizeof(bytes)) != static_cast<ssize_t>(sizeof(bytes))) break;
  }
  const double seconds = MonotonicSeconds() - start;
  close(fd);
  return records / seconds;
}

double OpenWriteCloseLoop(const std::string& path, int records) {
  uint8_t bytes[kDataRecordSize];
  // The loop below opens without O_TRUNC, so an earlier file has to go first for the run to start
  // from an empty one.
  unlink(path.c_str());
  const double start = MonotonicSeconds();
  for (int i = 0; i < records; ++i) {
    EncodeSample(static_cast<uint32_t>(i), bytes);
    // A fresh descriptor starts at offset 0; O_APPEND is what puts each record behind the one
    // before.
    const int fd = open(path.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0644);
    if (fd < 0) break;
    const bool ok = write(fd, bytes, sizeof(bytes)) == static_cast<ssize_t>(sizeof(bytes));
    close(fd);
    if (!ok) break;
  }
  return records / (MonotonicSeconds() - start);
}

double ManagerLoop(const std::string& data_directory, int log_level, int records) {
  // Each log level starts with an empty data directory, so the second run does not append to the
  // files of the first.
  RemoveTree(data_directory);
  MakeDirectoryPath(data_directory);
  MainLog().SetLevel(log_level);
  DataFileManager manager;
  const double start = MonotonicSeconds();
  for (int i = 0; i < records; ++i) {
    // Passing a non-zero time keeps AddDataRecord from asking the clock for the record's time
    // stamp.
    if (manager.AddDataRecord(1700000000, 7, 1.0f, 2.0f) != kOk) {
      fprintf(stderr, "write %d failed\n", i);
      break;
    }
  }
  const double seconds = MonotonicSeconds() - start;
  MainLog().SetLevel(Logger::kLevelError);
  return records / seconds;
}

}  // namespace

int main(int argc, char** argv) {
  // atoi gives 0 for text that is not a number, which the next check turns away together with
  // negative counts.
  const int records = argc > 1 ? atoi(argv[1]) : 20000;
  if (records <= 0) return 1;
  char pattern[] = "/tmp/ravix-bench-XXXXXX";
  if (mkdtemp(pattern) == nullptr) return 1;
  const std::string root = pattern;
  // The root has to be set before MapDevicePath is called here and before a DataFileManager is
  // built, since its constructor maps the data directory once and keeps the result.
  SetDeviceRoot(root);
  const std::string data_directory = MapDevicePath(kDataDirectoryBoardPath);
  MakeDirectoryPath(data_directory);
  MakeDirectoryPath(root + "/logs");
  MainLog().SetLogDirectory((root + "/logs").c_str());
  MainLog().SetFileLogging(1);

  const double ceiling = PlainWriteLoop(root + "/plain.bin", records);
  const double open_close = OpenWriteCloseLoop(root + "/open_close.bin", records);
  const double level0 = ManagerLoop(data_directory, Logger::kLevelError, records);
  const double level2 = ManagerLoop(data_directory, Logger::kLevelDebug, records);
  MainLog().SetFileLogging(0);
  RemoveTree(root);

  printf("records written: %d per run (24-byte data records)\n", records);
  printf("%-44s %12.0f records/s  (1.00 of ceiling)\n", "plain write() loop, one open file", ceiling);
  printf("%-44s %12.0f records/s  (%.3f of ceiling)\n", "open + write + close per record", open_close,
         open_close / ceiling);
  printf("%-44s %12.0f records/s  (%.3f of ceiling)\n", "DataFileManager, log level 0", level0,
         level0 / ceiling);
  printf("%-44s %12.0f records/s  (%.3f of ceiling)\n", "DataFileManager, log level 2 (file log)",
         level2, level2 / ceiling);
  return 0;
}
