#include "runtime/instance_lock.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "runtime/device_path.h"
#include "runtime/file_ops.h"
#include "runtime/logger.h"

namespace {

// Each retry follows a deletion by the copy that held the lock; a few are plenty.
constexpr int kLockAttempts = 5;

void MakeParentDirectories(const std::string& board_path) {
  for (size_t slash = board_path.find('/', 1); slash != std::string::npos;
       slash = board_path.find('/', slash + 1)) {
    MakeDirectory(MapDevicePath(board_path.substr(0, slash)), 0755);
  }
}

// Whether the locked descriptor is still the file the path names.
bool IsStillNamed(int fd, const std::string& path) {
  struct stat opened;
  struct stat named;
  return fstat(fd, &opened) == 0 && stat(path.c_str(), &named) == 0 &&
         opened.st_dev == named.st_dev && opened.st_ino == named.st_ino;
}

int LockWithoutWaiting(int fd) {
  int result;
  do {
    result = flock(fd, LOCK_EX | LOCK_NB);
  } while (result != 0 && errno == EINTR);
  return result;
}

}  // namespace

InstanceLock::InstanceLock(const char* board_path) : board_path_(board_path) {}

InstanceLock::~InstanceLock() {
  if (fd_ >= 0) close(fd_);
}

InstanceLock::Result InstanceLock::Acquire() {
  if (fd_ >= 0) return kAcquired;
  const std::string path = MapDevicePath(board_path_);
  MakeParentDirectories(board_path_);
  for (int attempt = 0; attempt < kLockAttempts; ++attempt) {
    const int fd = open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0644);
    if (fd < 0) {
      LogError("SYS: Cannot open lock file [%s]. errno = %d", path.c_str(), errno);
      return kUnavailable;
    }
    if (LockWithoutWaiting(fd) != 0) {
      const int error = errno;
      close(fd);
      if (error == EWOULDBLOCK) return kHeldByAnotherCopy;
      LogError("SYS: Cannot lock file [%s]. errno = %d", path.c_str(), error);
      return kUnavailable;
    }
    if (IsStillNamed(fd, path)) {
      fd_ = fd;
      path_ = path;
      return kAcquired;
    }
    close(fd);
  }
  LogError("SYS: Lock file [%s] keeps being replaced", path.c_str());
  return kUnavailable;
}

void InstanceLock::DeleteFile() {
  if (fd_ < 0) return;
  // Deleted before the lock is released, so no other copy ever holds a lock
  // on a name that is about to disappear.
  const bool deleted = unlink(path_.c_str()) == 0;
  const int error = errno;
  close(fd_);
  fd_ = -1;
  if (deleted) {
    LogDebug("Lock file deleted");
  } else {
    LogError("SYS: Lock file not deleted. errno = %d", error);
  }
}

InstanceLock& ServiceInstanceLock() {
  static InstanceLock lock(kLockFilePath);
  return lock;
}

void DeleteLockFile() { ServiceInstanceLock().DeleteFile(); }
