/*
 * Checks the free space at a steady pace and removes at most one file per check. The walk runs
 * without the file lock and remembers the oldest file by path, device and inode. The deletion then
 * takes the lock and compares that identity again before it unlinks. When space stays short, the
 * next check walks the tree anew and takes the next file.
 */
#include "app/data_files_cleaner.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cinttypes>
#include <cstring>
#include <vector>

#include "app/task_pause.h"
#include "runtime/device_path.h"
#include "runtime/logger.h"
#include "runtime/timer.h"

namespace {

constexpr char kWatchedBoardPath[] = "/home/root/ravix/";

bool IsDotEntry(const char* name) {
  return strcmp(name, ".") == 0 || strcmp(name, "..") == 0;
}

}  // namespace

uint64_t AvailableBytes(const struct statvfs& stats) {
  // Both factors are widened before the multiplication, since the product can exceed 32 bits:
  // 2000000 blocks of 4096 bytes are 8192000000 bytes.
  return static_cast<uint64_t>(stats.f_bavail) * static_cast<uint64_t>(stats.f_frsize);
}

int QueryFreeSpace(const std::string& path, uint64_t* free_bytes) {
  struct statvfs stats;
  // On failure the output is left untouched and errno is the one statvfs set.
  if (statvfs(path.c_str(), &stats) != 0) return -1;
  *free_bytes = AvailableBytes(stats);
  return 0;
}

DataFilesCleaner::DataFilesCleaner(DataFileManager* files, FreeSpaceQuery query)
    : files_(files), query_(query), watched_path_(MapDevicePath(kWatchedBoardPath)) {}

void DataFilesCleaner::RunCheck() {
  LogDebug("APP: Data Files Cleaner Started");
  if (SpaceIsShort()) {
    LogDebug("APP: Minimum free disk space reached. Start cleaner [Data Files] ...");
    OldestFile oldest;
    if (!FindOldestFile(&oldest)) {
      LogError("APP: Failed get oldest file. errno = %d", errno);
    } else if (!oldest.path.empty()) {
      LogDebug("APP: Oldest file: %s", oldest.path.c_str());
      LogDebug("APP: Delete it");
      DeleteUnderLock(oldest);
    }
  }
  LogDebug("APP: Data Files Cleaner Finished");
}

bool DataFilesCleaner::SpaceIsShort() {
  uint64_t free_bytes = 0;
  if (query_(watched_path_, &free_bytes) != 0) {
    LogError("APP: Failed get free space for '%s'. errno = %d", watched_path_.c_str(), errno);
    // Unknown free space counts as enough, so a failing query never leads to a deletion.
    return false;
  }
  LogDebug("APP: Free space for '%s' = %" PRIu64, watched_path_.c_str(), free_bytes);
  // Exactly 31457280 bytes free is still enough; one byte less starts the cleaner.
  return free_bytes < kMinimumFreeBytes;
}

// Directories are listed one at a time and their subdirectories queued, so
// only one is ever open and a deep tree needs no deep recursion.
bool DataFilesCleaner::FindOldestFile(OldestFile* oldest) const {
  std::vector<std::string> pending;
  // The data directory itself may be a link to other storage; below it none is followed.
  if (!ScanDirectory(files_->DataDirectory(), O_RDONLY, &pending, oldest)) return false;
  while (!pending.empty()) {
    // Copied before the pop, because the scan appends to the same vector and needs the name for as
    // long as it runs.
    const std::string directory = pending.back();
    pending.pop_back();
    // A subdirectory that cannot be read holds nothing to delete; the rest still counts.
    ScanDirectory(directory, O_RDONLY | O_NOFOLLOW, &pending, oldest);
  }
  return true;
}

bool DataFilesCleaner::ScanDirectory(const std::string& directory, int open_flags,
                                     std::vector<std::string>* subdirectories,
                                     OldestFile* oldest) const {
  // O_DIRECTORY makes the open fail for anything but a directory, so an entry replaced since it
  // was queued is not read as one.
  const int fd = open(directory.c_str(), open_flags | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return false;
  // Once this succeeds the listing owns the descriptor and closedir closes it; after a failure it
  // must be closed here.
  DIR* listing = fdopendir(fd);
  if (listing == nullptr) {
    close(fd);
    return false;
  }
  while (const struct dirent* entry = readdir(listing)) {
    if (IsDotEntry(entry->d_name)) continue;
    struct stat info;
    // An entry that vanished since it was listed is skipped. Links are reported as links, so they
    // match neither branch below.
    if (fstatat(fd, entry->d_name, &info, AT_SYMLINK_NOFOLLOW) != 0) continue;
    const std::string path = directory + "/" + entry->d_name;
    if (S_ISDIR(info.st_mode)) {
      subdirectories->push_back(path);
    } else if (S_ISREG(info.st_mode) &&
               (oldest->path.empty() || info.st_mtime < oldest->modified_s)) {
      // Only a strictly older file replaces the current one: with times 500, 300 and 300 the
      // second file is kept.
      oldest->path = path;
      oldest->modified_s = info.st_mtime;
      // Device and inode together identify the file, which lets DeleteUnderLock notice another
      // file under the same path.
      oldest->device = info.st_dev;
      oldest->inode = info.st_ino;
    }
  }
  closedir(listing);
  return true;
}

// The file is looked at again under the lock: deleted is only the very
// regular file the walk found, never what may have taken its name since.
void DataFilesCleaner::DeleteUnderLock(const OldestFile& oldest) {
  // Every branch below must reach the Unlock at the end; an early return would leave the file lock
  // held.
  files_->Lock();
  struct stat info;
  if (lstat(oldest.path.c_str(), &info) != 0 || !S_ISREG(info.st_mode) ||
      info.st_dev != oldest.device || info.st_ino != oldest.inode) {
    LogDebug("APP: Oldest file changed since the walk; it is looked at again next time");
  } else if (unlink(oldest.path.c_str()) != 0) {
    LogError("APP: Failed unlink oldest file. errno = %d", errno);
  } else {
    LogDebug("APP: Oldest file removed.");
  }
  files_->Unlock();
}

uint32_t DataFilesCleanerTask(StopRequest* stop_request, uintptr_t /*argument*/) {
  LogDebug("APP: Data Files Cleaner thread started");
  DataFilesCleaner cleaner(&GetDataFileManager());
  int64_t last_check_ms = MonotonicMs();
  for (;;) {
    // The period runs from the start of the previous check: started at 100000 ms and finished at
    // 105000 ms, it leaves a wait of 55000 ms. A check longer than the period gives a negative
    // value, which becomes no wait.
    const int64_t wait_ms = last_check_ms + kCleanerPeriodMs - MonotonicMs();
    if (!PauseUnlessStopped(stop_request, static_cast<int32_t>(wait_ms > 0 ? wait_ms : 0))) break;
    // Taken before the check, so the time the check needs is part of the period.
    last_check_ms = MonotonicMs();
    cleaner.RunCheck();
  }
  LogDebug("APP: Data Files Cleaner thread stopped");
  return 0;
}
