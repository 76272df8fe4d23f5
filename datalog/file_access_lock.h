// The lock that serialises every access to the record files.
//
// A plain, non-recursive mutual-exclusion lock with an unlimited and a timed
// acquire. The timed wait runs on the monotonic clock, so a wall-clock step
// (the modem or NTP setting the time) neither cuts a wait short nor makes it
// hang. The lock has no owner check: one thread may take it and the same
// thread releases it, as with a default POSIX mutex.
//
// Results are POSIX error numbers, as a mutex gives them: 0, ETIMEDOUT when a
// timed acquire ran out, EPERM for a release of a lock that is not held, or
// the code of a failed initialisation.
//
// Thread safety: every operation may be called from any thread.
#pragma once

#include <pthread.h>

#include <cstdint>

class FileAccessLock {
 public:
  FileAccessLock();
  ~FileAccessLock();
  FileAccessLock(const FileAccessLock&) = delete;
  FileAccessLock& operator=(const FileAccessLock&) = delete;

  // 0 when the lock was set up; otherwise every operation returns this code.
  int InitResult() const { return init_result_; }

  int Lock();
  // Waits at most wait_ms milliseconds; a zero or negative wait only tries.
  int TryLockFor(int32_t wait_ms);
  int Unlock();

 private:
  int init_result_ = 0;
  bool held_ = false;  // guarded by state_mutex_
  pthread_mutex_t state_mutex_;
  pthread_cond_t released_;
};
