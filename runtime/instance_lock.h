// The lock that lets only one copy of the service run.
//
// A copy holds an exclusive flock on its lock file ("/var/lock/orvanti.lock"
// under the device root) for its whole life. The lock, not the file's
// existence, says whether a copy runs: a file left behind by a copy that
// crashed is simply locked again. The descriptor is close-on-exec, so
// programs started by the service never keep the lock, and a process image
// replaced by an upgrade takes it anew. At exit the holder deletes the file;
// a copy that opened the file just before that notices that its lock sits on
// a deleted file and locks the new one instead.
//
// Thread safety: one thread (the main thread) acquires and deletes the lock.
#pragma once

#include <string>

class InstanceLock {
 public:
  enum Result { kAcquired = 0, kHeldByAnotherCopy = 1, kUnavailable = 2 };

  // board_path is mapped below the device root when the lock is acquired.
  explicit InstanceLock(const char* board_path);
  // Closes the descriptor (releasing the lock) but leaves the file.
  ~InstanceLock();
  InstanceLock(const InstanceLock&) = delete;
  InstanceLock& operator=(const InstanceLock&) = delete;

  // Creates the file and its missing directories and locks it without
  // waiting. kUnavailable (logged) when the file cannot be created or locked.
  // Acquiring a lock already held by this object gives kAcquired.
  Result Acquire();
  bool IsHeld() const { return fd_ >= 0; }
  // Only while this object holds the lock: deletes the file, closes the
  // descriptor and logs "Lock file deleted". Does nothing otherwise.
  void DeleteFile();

 private:
  std::string board_path_;
  std::string path_;  // mapped path of the held lock
  int fd_ = -1;
};

constexpr const char kLockFilePath[] = "/var/lock/orvanti.lock";

// The process-wide lock of the service, on kLockFilePath.
InstanceLock& ServiceInstanceLock();

// Deletes the service's lock file at process end when this process holds it.
void DeleteLockFile();
