// The arbiter of the datasnapshot registers of the vibration sensors on the
// RS-485 bus: only one thread at a time (a Modbus TCP session, the RS-232
// server or the datasnapshot engine) may talk to them. A thread takes the
// role with SetDatasnapshotUser and keeps it until it removes itself; there
// is no expiry. IsVtbRequest tells whether a request that the gateway
// forwards to the bus touches those registers.
//
// Threads: every operation may be called from any thread; the mutex guards
// the two fields and is held only for their accesses. One process-wide
// instance, GetVtbState().
#pragma once

#include <pthread.h>

#include <cstdint>

#include "runtime/error_codes.h"
#include "tags/modbus_transaction.h"

class VtbState {
 public:
  VtbState();
  virtual ~VtbState();
  VtbState(const VtbState&) = delete;
  VtbState& operator=(const VtbState&) = delete;

  // Takes the role when nobody holds it, renews it for its holder, and does
  // nothing when another thread holds it. Always 0.
  ErrorCode SetDatasnapshotUser(uint32_t thread_id);
  // Gives the role up when thread_id holds it. Always 0.
  ErrorCode RemoveDatasnapshotUser(uint32_t thread_id);
  // Whether another thread than thread_id holds the role.
  bool IsDatasnapshotBlocked(uint32_t thread_id);

 private:
  void Lock();
  void Unlock();

  uint32_t user_ = 0;      // thread id of the holder; 0 nobody
  double user_since_ = 0;  // monotonic seconds of the last set or renewal; 0 nobody
  pthread_mutex_t mutex_;
  bool mutex_ready_ = false;
};

VtbState& GetVtbState();

// Whether the request's function and start address fall on the
// datasnapshot registers: reads (function 3) of 40035 and 40051-40172,
// writes (6, 16) of 40019, 40020, 40033, 40034, 40036, 40037, 40038.
bool IsVtbRequest(const ModbusTransaction& request);
