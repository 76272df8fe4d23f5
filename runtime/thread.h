// One task of the service: a worker function run on its own thread.
//
// A worker receives a pointer to its stop request byte and a pointer-sized
// argument, and loops until the byte is 1, sleeping between passes, so that a
// stop takes effect within one pass. The owner starts the worker with Start
// and ends it with Stop (set the byte, join).
//
// Ending is always cooperative. Cancel keeps its place in the interface and its
// log lines, but it also only sets the stop request and joins: a thread is
// never cancelled asynchronously, because it could be holding the log's lock,
// the bus lock or the file lock at that moment. A worker that may block in a
// system call for long must be unblocked by its owner first (the TCP server
// shuts its sockets down before it stops its sessions).
//
// Thread safety: Start, Stop and Cancel are called by the owner's thread only.
// GetState and the stop request may be read from any thread.
#pragma once

#include <pthread.h>

#include <atomic>
#include <cstdint>

#include "runtime/error_codes.h"

using StopRequest = std::atomic<uint8_t>;
using ThreadWorker = uint32_t (*)(StopRequest* stop_request, uintptr_t argument);

class Thread {
 public:
  enum State : uint32_t {
    kIdle = 0,
    kRunning = 1,
    kCancelled = 2,
    kFinished = 3,
    kFailed = 4,
  };

  Thread() = default;
  virtual ~Thread();
  Thread(const Thread&) = delete;
  Thread& operator=(const Thread&) = delete;

  // 2501 no worker, 2502 already running, 2503 the thread could not be created.
  ErrorCode Start(ThreadWorker worker, uintptr_t argument);
  // Sets the stop request and waits for the worker to return (2504 join failed).
  ErrorCode Stop();
  // Same as Stop, but ends in the cancelled state (see the header comment).
  ErrorCode Cancel();

  uint32_t GetState() const { return state_.load(std::memory_order_acquire); }
  // A small number naming the thread in log lines; 0 when none runs.
  uint32_t Id() const { return id_; }
  // True from a successful Start until Stop or Cancel.
  bool IsStarted() const { return running_ != 0; }
  StopRequest* GetStopRequest() { return &stop_request_; }

 private:
  static void* StartRoutine(void* self);
  ErrorCode Join();
  void Reset();

  pthread_t handle_{};
  uint32_t id_ = 0;
  ThreadWorker worker_ = nullptr;
  uintptr_t argument_ = 0;
  std::atomic<uint32_t> state_{kIdle};
  StopRequest stop_request_{0};
  uint8_t running_ = 0;
};
