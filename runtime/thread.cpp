/*
 * Runs a worker on a joinable pthread and ends it by a flag and a join. Start prepares the fields
 * and creates the thread; StartRoutine then marks it running, calls the worker and records how it
 * ended. running_ is the owner's note that a thread still has to be joined, while state_ is atomic
 * because both threads write it. The new thread works on the object itself, so the object must
 * outlive it.
 */
#include "runtime/thread.h"

#include <cerrno>

#include "runtime/logger.h"

namespace {

// Task threads are many and small; a modest stack keeps the footprint low on
// the board. Sanitizer builds need more room for their bookkeeping.
#ifdef RAVIX_SANITIZE
constexpr size_t kTaskStackSize = 4u * 1024 * 1024;
#else
constexpr size_t kTaskStackSize = 512u * 1024;
#endif

// Shared by all Thread objects; starting at 1 leaves 0 to mean that none runs.
std::atomic<uint32_t> next_thread_id{1};

}  // namespace

Thread::~Thread() {
  // Blocks until the worker returns, so that it cannot go on using a destroyed object.
  if (running_ != 0) Cancel();
}

void Thread::Reset() {
  handle_ = pthread_t{};
  id_ = 0;
  worker_ = nullptr;
  argument_ = 0;
  state_.store(kIdle, std::memory_order_release);
  stop_request_.store(0, std::memory_order_release);
  running_ = 0;
}

ErrorCode Thread::Start(ThreadWorker worker, uintptr_t argument) {
  if (worker == nullptr) return kErrNoWorker;
  if (running_ != 0) {
    const uint32_t state = GetState();
    // Idle means the new thread has not reached its worker yet.
    if (state == kRunning || state == kIdle) return kErrThreadRunning;
    // The worker returned on its own: collect the ended thread before reuse.
    pthread_join(handle_, nullptr);
  }
  // Also clears the stop request; a 1 left by an earlier Stop would end the new worker on its
  // first check. The fields must be set before pthread_create, as the thread reads them at once.
  Reset();
  worker_ = worker;
  argument_ = argument;
  id_ = next_thread_id.fetch_add(1, std::memory_order_relaxed);

  pthread_attr_t attributes;
  pthread_attr_init(&attributes);
  pthread_attr_setstacksize(&attributes, kTaskStackSize);
  const int result = pthread_create(&handle_, &attributes, &Thread::StartRoutine, this);
  pthread_attr_destroy(&attributes);
  if (result != 0) {
    LogError("THD: Failed to start thread. ec = %d, errno = %d", result, errno);
    // running_ stays 0, so neither a later Stop nor the destructor joins a thread that was never
    // created.
    Reset();
    return kErrThreadCreate;
  }
  running_ = 1;
  LogDebug("THD: Start with ThreadId = %u", id_);
  return kOk;
}

void* Thread::StartRoutine(void* self) {
  Thread* thread = static_cast<Thread*>(self);
  LogDebug("THD: Worker Thread Started");
  thread->state_.store(kRunning, std::memory_order_release);
  LogDebug("THD: Call Worker Function for Thread #%u", thread->id_);
  try {
    // The worker's return value is dropped. An exception is caught here because one leaving the
    // thread routine would terminate the whole process.
    thread->worker_(&thread->stop_request_, thread->argument_);
    thread->state_.store(kFinished, std::memory_order_release);
    LogDebug("THD: Worker Function Completed for Thread #%u", thread->id_);
  } catch (...) {
    thread->state_.store(kFailed, std::memory_order_release);
  }
  return nullptr;
}

ErrorCode Thread::Join() {
  if (pthread_join(handle_, nullptr) != 0) return kErrThreadJoin;
  return kOk;
}

ErrorCode Thread::Stop() {
  if (running_ != 1) return kOk;
  // Cleared before the join, so the handle is joined at most once even if Stop is repeated or the
  // destructor follows.
  running_ = 0;
  stop_request_.store(1, std::memory_order_release);
  LogDebug("THD: Stop ThreadId = %u", id_);
  const ErrorCode result = Join();
  if (result != kOk) return result;
  LogDebug("THD: ThreadId = %u Stopped", id_);
  id_ = 0;
  handle_ = pthread_t{};
  // The thread has been joined, so nothing else writes the state. This also replaces kFailed; read
  // GetState before Stop to learn that a worker threw.
  state_.store(kFinished, std::memory_order_release);
  return kOk;
}

ErrorCode Thread::Cancel() {
  if (running_ != 1) return kOk;
  running_ = 0;
  LogDebug("THD: Cancel ThreadId = %u", id_);
  stop_request_.store(1, std::memory_order_release);
  LogDebug("THD: Join ThreadId = %u", id_);
  const ErrorCode result = Join();
  if (result != kOk) return result;
  LogDebug("THD: ThreadId = %u Cancelled", id_);
  id_ = 0;
  handle_ = pthread_t{};
  state_.store(kCancelled, std::memory_order_release);
  return kOk;
}
