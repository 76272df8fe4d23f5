// The data files cleaner: once a minute, when the file system that holds
// "/home/root/ravix/" has less than 30 MiB free, deletes the one file with
// the oldest modification time below the data directory.
//
// The free space is the blocks available to unprivileged users times the
// fragment size (f_frsize), in 64 bits. Below the data directory the walk
// never follows a symbolic link and takes regular files only, so nothing outside the data tree and
// nothing but a plain file is ever deleted; it keeps at most one directory
// open at a time. The data file manager's file lock is held only around the
// one deletion, so no record file is deleted while it is written or read,
// and writers are never held up by the walk. Among equally old files (whole
// seconds) the first one walked goes.
//
// DataFilesCleaner works on the data file manager given to it and is used by
// one thread at a time; the free-space query is given at construction, so
// the threshold can be tried without filling a disk. The task checks first
// 60 s after it starts and then every 60 s, on the monotonic clock.
#pragma once

#include <sys/statvfs.h>

#include <cstdint>
#include <string>
#include <vector>

#include "datalog/data_file_manager.h"
#include "runtime/error_codes.h"
#include "runtime/thread.h"

constexpr uint64_t kMinimumFreeBytes = 31457280;  // 30 MiB
constexpr int64_t kCleanerPeriodMs = 60000;

// Blocks available to unprivileged users times the fragment size.
uint64_t AvailableBytes(const struct statvfs& stats);

// The free space of the file system holding `path`; 0 when it is known,
// otherwise -1 with errno set.
int QueryFreeSpace(const std::string& path, uint64_t* free_bytes);

class DataFilesCleaner {
 public:
  using FreeSpaceQuery = int (*)(const std::string& path, uint64_t* free_bytes);

  explicit DataFilesCleaner(DataFileManager* files, FreeSpaceQuery query = QueryFreeSpace);

  // One check: deletes the oldest data file when space is short.
  void RunCheck();

 private:
  struct OldestFile {
    std::string path;  // empty: none found
    int64_t modified_s = 0;
    dev_t device = 0;
    ino_t inode = 0;
  };

  bool SpaceIsShort();
  bool FindOldestFile(OldestFile* oldest) const;
  // Takes the directory's regular files into account and queues its
  // subdirectories; false when it cannot be opened as a directory.
  bool ScanDirectory(const std::string& directory, int open_flags,
                     std::vector<std::string>* subdirectories, OldestFile* oldest) const;
  void DeleteUnderLock(const OldestFile& oldest);

  DataFileManager* files_;
  FreeSpaceQuery query_;
  std::string watched_path_;
};

// The worker (the argument is not used).
uint32_t DataFilesCleanerTask(StopRequest* stop_request, uintptr_t argument);
