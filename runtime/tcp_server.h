// A TCP server on an IPv4 address and port with a fixed number of session
// slots, one Thread each.
//
// The accept task opens the listen socket (again after a failure), accepts
// connections and runs each one on a free slot, calling the owner's handler
// with the slot thread's id, its stop request and the connected socket; the
// session socket is closed when the handler returns. A connection that finds
// every slot busy is accepted and closed at once. No thread is created after
// Configure: the slot count is the most concurrent sessions.
//
// Ownership: the server owns the listen socket, the accept task, the slot
// threads and their session records. The slot arrays are changed only by the
// accept task, and by Stop and the destructor once the accept task has been
// joined; the listen socket is closed the same way, never under a thread that
// is using it.
//
// Stopping is cooperative. The accept task waits in poll() with a short tick
// and checks its stop request. When it ends, every live session socket is shut
// down (which wakes a handler blocked in receiving or in a readability wait)
// and the sessions are joined, so Stop returns promptly and leaves no
// descriptor open. Handlers must return once their socket fails or their stop
// request is 1.
//
// Thread safety: Configure, Start and Stop are called by the owner's thread
// only (start-up and shut-down). ClientCount, RunningSessionCount and
// ListenPort may be read from any thread.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <vector>

#include "runtime/error_codes.h"
#include "runtime/tcp_socket.h"
#include "runtime/thread.h"

// Called once per accepted connection on the session's own thread; the result
// is ignored. The socket is closed after the handler returns.
using TcpSessionHandler = uint32_t (*)(uint32_t thread_id, StopRequest* stop_request,
                                       TcpSocket2* socket);

class TcpServer;

// What a session task is handed: the accepted connection and its slot.
struct TcpSessionRecord {
  int32_t descriptor = -1;
  TcpServer* server = nullptr;
  Thread* thread = nullptr;
  // A duplicate of the connection kept for waking the session at stop; the
  // handler may close its own descriptor at any time, so only this one is
  // shut down from another thread. Guarded by the server's session lock.
  int32_t wake_descriptor = -1;
};

class TcpServer {
 public:
  static constexpr int32_t kListenBacklog = 128;
  static constexpr int32_t kAddressCapacity = 256;  // at most 255 characters kept

  TcpServer() = default;
  virtual ~TcpServer();
  TcpServer(const TcpServer&) = delete;
  TcpServer& operator=(const TcpServer&) = delete;

  // Stores the dotted IPv4 address, the port (0 lets the system choose),
  // the handler and the slot count, and creates the slots. 915 when the
  // address or the handler is missing, 2502 while the server runs.
  ErrorCode Configure(const char* address, uint32_t port, TcpSessionHandler handler,
                      int32_t slot_count);
  // Configure, then start the accept task; the first failing code.
  ErrorCode Start(const char* address, uint32_t port, TcpSessionHandler handler,
                  int32_t slot_count);
  // Ends the accept task and every session (see above); the accept task's
  // stop code.
  ErrorCode Stop();

  // Sessions counted running at the last accept, plus the one then started.
  int32_t ClientCount() const { return client_count_.load(std::memory_order_relaxed); }
  // Slots whose session task is running now.
  int32_t RunningSessionCount() const;
  // The port listened on (the chosen one when configured with 0); 0 while
  // no listen socket is open.
  uint32_t ListenPort() const { return listen_port_.load(std::memory_order_relaxed); }

 private:
  static uint32_t AcceptWorker(StopRequest* stop_request, uintptr_t argument);
  static uint32_t SessionWorker(StopRequest* stop_request, uintptr_t argument);

  void AcceptLoop(StopRequest* stop_request);
  ErrorCode OpenListenSocket(int* system_error);
  void CloseListenSocket();
  void AcceptPass(StopRequest* stop_request);
  void StartSession(int32_t descriptor);
  int32_t ReapSlots();
  int32_t FindFreeSlot() const;
  void ClearRecord(TcpSessionRecord* record);
  void ReleaseWakeDescriptor(TcpSessionRecord* record);
  void StopSessions();

  TcpSocket2 listen_socket_;
  Thread accept_task_;
  std::vector<std::unique_ptr<Thread>> session_tasks_;
  std::vector<TcpSessionRecord> session_records_;
  std::mutex session_lock_;  // guards the records' wake descriptors
  char listen_address_[kAddressCapacity] = {};
  uint32_t port_ = 0;
  TcpSessionHandler handler_ = nullptr;
  std::atomic<uint32_t> stop_{0};
  int32_t slot_count_ = 0;
  std::atomic<int32_t> client_count_{0};
  std::atomic<uint32_t> listen_port_{0};
};
