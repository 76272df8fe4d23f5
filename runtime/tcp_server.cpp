/*
 * Accepts TCP connections on one task and runs each in a session thread taken from a fixed set of
 * slots. Slot i is the pair session_tasks_[i] and session_records_[i]; the accept task owns the
 * slots while it runs, and the thread that stopped it owns them afterwards. Each record also holds
 * a duplicate of the connection's descriptor, through which StopSessions can interrupt a handler.
 * session_lock_ guards those duplicates, since a session releases its own when it ends.
 */
#include "runtime/tcp_server.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>

#include "runtime/descriptor_wait.h"
#include "runtime/logger.h"
#include "runtime/timer.h"

namespace {

constexpr int32_t kOpenRetryMs = 1000;
// A failing accept (out of descriptors, say) would otherwise spin the task.
constexpr int32_t kAcceptFailurePauseMs = 100;
constexpr int32_t kSessionStartWaitSeconds = 3;
constexpr int32_t kPauseStepMs = 50;

bool StopRequested(const StopRequest* stop_request) {
  return stop_request->load(std::memory_order_acquire) == 1;
}

// Sleeps in slices of at most 50 ms, so a stop during the 1000 ms reopen pause is noticed after
// about one slice.
void PauseUnlessStopped(const StopRequest* stop_request, int32_t milliseconds) {
  const int64_t end = MonotonicMs() + milliseconds;
  while (!StopRequested(stop_request)) {
    const int64_t left = end - MonotonicMs();
    if (left <= 0) return;
    SleepMs(static_cast<int32_t>(left < kPauseStepMs ? left : kPauseStepMs));
  }
}

// Errors after which the listen socket is still sound: the waiting connection
// went away before it was taken (the socket is non-blocking), or Linux passed
// a network error of that one connection on to accept().
bool IsPassingAcceptError(int error) {
  switch (error) {
    case EAGAIN:
#if EWOULDBLOCK != EAGAIN
    // Compiled only where the two values differ, because a switch may not repeat a case value.
    case EWOULDBLOCK:
#endif
    case ECONNABORTED:
    case EPROTO:
    case ENETDOWN:
    case ENOPROTOOPT:
    case EHOSTDOWN:
    case ENONET:
    case EHOSTUNREACH:
    case EOPNOTSUPP:
    case ENETUNREACH:
      return true;
    default:
      return false;
  }
}

// A new thread may not have run yet when Start returns. The wait gives it up to 3 seconds to leave
// kIdle before the caller judges its state.
void WaitWhileIdle(const Thread& task) {
  Timer timer(kSessionStartWaitSeconds);
  while (task.GetState() == Thread::kIdle && !timer.IsExpired()) SleepMs(1);
}

void CloseConnection(int32_t descriptor) {
  TcpSocket2 connection(descriptor);
  connection.Close();
}

}  // namespace

TcpServer::~TcpServer() {
  // Must come before the vectors are cleared, because session threads hold pointers into both.
  Stop();
  session_tasks_.clear();
  session_records_.clear();
}

ErrorCode TcpServer::Configure(const char* address, uint32_t port, TcpSessionHandler handler,
                               int32_t slot_count) {
  if (address == nullptr || handler == nullptr) return kErrMissingArgument;
  // The slots belong to the running accept task until it has been stopped.
  if (accept_task_.IsStarted()) return kErrThreadRunning;
  // The address is copied, so the caller's string need not outlive the call; a longer one is cut
  // to fit.
  snprintf(listen_address_, sizeof(listen_address_), "%s", address);
  port_ = port;
  handler_ = handler;
  // Makes the server usable again after Stop, since OpenListenSocket refuses to open while the
  // flag is set.
  stop_.store(0, std::memory_order_release);
  client_count_.store(0, std::memory_order_relaxed);
  // Zero or negative gives no slots, and every accepted connection is then closed at once.
  slot_count_ = slot_count > 0 ? slot_count : 0;
  session_tasks_.clear();
  // The vector gets its full size here and must not grow later: sessions receive pointers to its
  // elements.
  session_records_.assign(static_cast<size_t>(slot_count_), TcpSessionRecord());
  for (int32_t i = 0; i < slot_count_; ++i) session_tasks_.push_back(std::make_unique<Thread>());
  return kOk;
}

ErrorCode TcpServer::Start(const char* address, uint32_t port, TcpSessionHandler handler,
                           int32_t slot_count) {
  const ErrorCode configured = Configure(address, port, handler, slot_count);
  if (configured != kOk) return configured;
  return accept_task_.Start(AcceptWorker, reinterpret_cast<uintptr_t>(this));
}

ErrorCode TcpServer::Stop() {
  // Set before waiting for the task, so that it cannot open a new listen socket in the meantime.
  stop_.store(1, std::memory_order_release);
  const ErrorCode result = accept_task_.Stop();
  // If the task could not be stopped it may still use the slots, so they are left alone.
  if (result != kOk) return result;
  // The accept task has ended (or never ran): this thread owns the slots now.
  StopSessions();
  CloseListenSocket();
  return kOk;
}

int32_t TcpServer::RunningSessionCount() const {
  int32_t running = 0;
  for (const std::unique_ptr<Thread>& task : session_tasks_) {
    if (task->GetState() == Thread::kRunning) ++running;
  }
  return running;
}

uint32_t TcpServer::AcceptWorker(StopRequest* stop_request, uintptr_t argument) {
  TcpServer* server = reinterpret_cast<TcpServer*>(argument);
  if (server == nullptr) return kErrMissingArgument;
  server->AcceptLoop(stop_request);
  return kOk;
}

void TcpServer::AcceptLoop(StopRequest* stop_request) {
  while (!StopRequested(stop_request)) AcceptPass(stop_request);
  StopSessions();
  CloseListenSocket();
}

void TcpServer::AcceptPass(StopRequest* stop_request) {
  if (!listen_socket_.IsValid()) {
    int system_error = 0;
    const ErrorCode opened = OpenListenSocket(&system_error);
    if (opened != kOk) {
      LogError("TCP SRV: Failed to open listen socket %s:%d. ec = %d, errno=%d", listen_address_,
               static_cast<int>(port_), static_cast<int>(opened), system_error);
      PauseUnlessStopped(stop_request, kOpenRetryMs);
      return;
    }
  }
  const WaitResult waited =
      WaitForDescriptor(listen_socket_.GetDescriptor(), POLLIN, -1, stop_request);
  if (waited != kWaitReady) {
    // A failed wait returns at once and would spin without the pause. Other outcomes go straight
    // back to AcceptLoop, which checks for a stop.
    if (waited == kWaitFailed) PauseUnlessStopped(stop_request, kAcceptFailurePauseMs);
    return;
  }
  const int32_t descriptor = listen_socket_.Accept();
  if (descriptor < 0) {
    // errno is tested before any other call can change it. After a passing error the socket is
    // kept and the next pass simply waits again.
    if (IsPassingAcceptError(errno)) return;
    LogError("TCP SRV: Accept failed");
    // With the socket closed, the next pass opens a fresh one.
    CloseListenSocket();
    PauseUnlessStopped(stop_request, kAcceptFailurePauseMs);
    return;
  }
  StartSession(descriptor);
}

ErrorCode TcpServer::OpenListenSocket(int* system_error) {
  if (stop_.load(std::memory_order_acquire) != 0) return kErrServerStopping;
  ErrorCode result = listen_socket_.Create();
  // Each step runs only if those before it succeeded. The address option has to be set before Bind
  // to have an effect on it.
  if (result == kOk) result = listen_socket_.SetReuseAddress(1);
  if (result == kOk) result = listen_socket_.Bind(listen_address_, port_);
  if (result == kOk) result = listen_socket_.Listen(kListenBacklog);
  // Non-blocking, so that a connection that vanishes between poll() and
  // accept() cannot leave the task blocked where it no longer sees a stop.
  if (result == kOk) result = listen_socket_.SetNonBlocking(1);
  // The error number is saved before Close, which may overwrite it.
  if (result != kOk) {
    *system_error = errno;
    listen_socket_.Close();
    return result;
  }
  // Asked from the socket instead of copied from port_, because binding to port 0 lets the system
  // choose the port.
  listen_port_.store(listen_socket_.LocalPort(), std::memory_order_relaxed);
  return kOk;
}

void TcpServer::CloseListenSocket() {
  listen_socket_.Close();
  listen_port_.store(0, std::memory_order_relaxed);
}

void TcpServer::StartSession(int32_t descriptor) {
  // Ended sessions are collected here, when the next connection arrives. The recount replaces
  // whatever earlier starts added.
  client_count_.store(ReapSlots(), std::memory_order_relaxed);
  const int32_t slot = FindFreeSlot();
  if (slot < 0) {
    LogWarning("TCP SRV: No more client tasks available. ClientCount = %d",
               static_cast<int>(client_count_.load(std::memory_order_relaxed)));
    CloseConnection(descriptor);
    return;
  }
  client_count_.fetch_add(1, std::memory_order_relaxed);
  // Duplicates the descriptor for StopSessions. The handler may close its own number and the
  // system may reuse it, but this one stays tied to the connection until the record releases it.
  // Close-on-exec keeps it out of started programs.
  const int32_t wake_descriptor = fcntl(descriptor, F_DUPFD_CLOEXEC, 1);
  if (wake_descriptor < 0) {
    LogError("TCP SRV: Failed to start client task. ec = %d", static_cast<int>(kErrSocketCreate));
    CloseConnection(descriptor);
    return;
  }
  TcpSessionRecord* record = &session_records_[static_cast<size_t>(slot)];
  Thread* task = session_tasks_[static_cast<size_t>(slot)].get();
  {
    // The record is complete before Start, because SessionWorker reads it as soon as it runs.
    std::lock_guard<std::mutex> hold(session_lock_);
    record->descriptor = descriptor;
    record->server = this;
    record->thread = task;
    record->wake_descriptor = wake_descriptor;
  }
  const ErrorCode started = task->Start(SessionWorker, reinterpret_cast<uintptr_t>(record));
  if (started == kOk) WaitWhileIdle(*task);
  if (started != kOk || task->GetState() != Thread::kRunning) {
    LogError("TCP SRV: Failed to start client task. ec = %d", static_cast<int>(started));
    task->Stop();
    // A session that ran has closed its connection; one that never ran has not.
    if (started != kOk) CloseConnection(descriptor);
    ClearRecord(record);
  }
}

// Stops and clears every slot that is not running and returns the number that are. With four
// slots, one running, two ended and one unused, it returns 1 and leaves three free.
int32_t TcpServer::ReapSlots() {
  int32_t running = 0;
  for (size_t i = 0; i < session_tasks_.size(); ++i) {
    if (session_tasks_[i]->GetState() == Thread::kRunning) {
      ++running;
      continue;
    }
    session_tasks_[i]->Stop();
    ClearRecord(&session_records_[i]);
  }
  return running;
}

// Relies on ReapSlots having run just before, so a slot that is not running has also been cleared.
int32_t TcpServer::FindFreeSlot() const {
  for (size_t i = 0; i < session_tasks_.size(); ++i) {
    if (session_tasks_[i]->GetState() != Thread::kRunning) return static_cast<int32_t>(i);
  }
  return -1;
}

// Closing and resetting happen under one lock; otherwise StopSessions could shut down a number
// that was just closed and given to something else. The connection's own descriptor is not closed
// here.
void TcpServer::ClearRecord(TcpSessionRecord* record) {
  std::lock_guard<std::mutex> hold(session_lock_);
  if (record->wake_descriptor >= 0) close(record->wake_descriptor);
  *record = TcpSessionRecord();
}

void TcpServer::ReleaseWakeDescriptor(TcpSessionRecord* record) {
  std::lock_guard<std::mutex> hold(session_lock_);
  if (record->wake_descriptor >= 0) close(record->wake_descriptor);
  // Marks it as released, so that a later ClearRecord does not close the number a second time.
  record->wake_descriptor = -1;
}

void TcpServer::StopSessions() {
  {
    // All connections are shut down before the first Cancel, so handlers blocked on them wake
    // together instead of one after another. The lock is dropped before Cancel because an ending
    // session needs it in ReleaseWakeDescriptor.
    std::lock_guard<std::mutex> hold(session_lock_);
    for (const TcpSessionRecord& record : session_records_) {
      if (record.wake_descriptor >= 0) shutdown(record.wake_descriptor, SHUT_RDWR);
    }
  }
  for (size_t i = 0; i < session_tasks_.size(); ++i) {
    session_tasks_[i]->Cancel();
    ClearRecord(&session_records_[i]);
  }
}

// Runs one connection: the handler gets the socket and the stop request, and the socket is closed
// when it returns.
uint32_t TcpServer::SessionWorker(StopRequest* stop_request, uintptr_t argument) {
  TcpSessionRecord* record = reinterpret_cast<TcpSessionRecord*>(argument);
  if (record == nullptr || record->server == nullptr) return kErrMissingArgument;
  TcpServer* server = record->server;
  {
    TcpSocket2 socket(record->descriptor);
    server->handler_(record->thread->Id(), stop_request, &socket);
    socket.Close();
  }
  // The duplicate keeps the kernel's socket alive, so it is released now and not at the next reap.
  // The rest of the record stays until the slot's owner clears it.
  server->ReleaseWakeDescriptor(record);
  return kOk;
}
