/*
 * Builds the file lock from the flag held_, a mutex that guards it and a condition variable on
 * which waiters sleep. The mutex covers just the test and change of the flag, so a timed acquire
 * can give up while another thread still holds the lock. The constructor keeps its result in
 * init_result_, and the other operations check it before they touch the pthread objects.
 */
#include "datalog/file_access_lock.h"

#include <cerrno>
#include <ctime>

namespace {

// The carry keeps tv_nsec below one second, as a timed wait requires: 1500 ms after 10.7 s gives
// 11 s and 1200000000 ns, which becomes 12.2 s.
struct timespec MonotonicDeadline(int32_t wait_ms) {
  struct timespec deadline;
  clock_gettime(CLOCK_MONOTONIC, &deadline);
  deadline.tv_sec += wait_ms / 1000;
  deadline.tv_nsec += static_cast<long>(wait_ms % 1000) * 1000000L;
  if (deadline.tv_nsec >= 1000000000L) {
    deadline.tv_sec += 1;
    deadline.tv_nsec -= 1000000000L;
  }
  return deadline;
}

}  // namespace

FileAccessLock::FileAccessLock() {
  init_result_ = pthread_mutex_init(&state_mutex_, nullptr);
  if (init_result_ != 0) return;
  pthread_condattr_t attributes;
  init_result_ = pthread_condattr_init(&attributes);
  if (init_result_ == 0) {
    // Condition variables use the realtime clock by default, which would misread the monotonic
    // deadline.
    init_result_ = pthread_condattr_setclock(&attributes, CLOCK_MONOTONIC);
    if (init_result_ == 0) init_result_ = pthread_cond_init(&released_, &attributes);
    pthread_condattr_destroy(&attributes);
  }
  // The destructor skips a failed set-up, so the mutex is released here.
  if (init_result_ != 0) pthread_mutex_destroy(&state_mutex_);
}

FileAccessLock::~FileAccessLock() {
  if (init_result_ != 0) return;
  pthread_cond_destroy(&released_);
  pthread_mutex_destroy(&state_mutex_);
}

int FileAccessLock::Lock() {
  if (init_result_ != 0) return init_result_;
  pthread_mutex_lock(&state_mutex_);
  while (held_) pthread_cond_wait(&released_, &state_mutex_);
  held_ = true;
  pthread_mutex_unlock(&state_mutex_);
  return 0;
}

int FileAccessLock::TryLockFor(int32_t wait_ms) {
  if (init_result_ != 0) return init_result_;
  const struct timespec deadline = MonotonicDeadline(wait_ms > 0 ? wait_ms : 0);
  pthread_mutex_lock(&state_mutex_);
  int result = 0;
  // The deadline is absolute, so waiting again after a spurious wake-up does not lengthen the
  // total wait.
  while (held_ && result == 0) {
    result = pthread_cond_timedwait(&released_, &state_mutex_, &deadline);
  }
  // A release that raced the time-out still counts.
  if (!held_) {
    held_ = true;
    result = 0;
  }
  pthread_mutex_unlock(&state_mutex_);
  return result;
}

int FileAccessLock::Unlock() {
  if (init_result_ != 0) return init_result_;
  pthread_mutex_lock(&state_mutex_);
  const bool was_held = held_;
  held_ = false;
  pthread_mutex_unlock(&state_mutex_);
  if (!was_held) return EPERM;
  pthread_cond_signal(&released_);
  return 0;
}
