/*
 * Keeps one holder id for the datasnapshot registers and recognises the requests that touch them.
 * A caller first tries to take the role, then asks whether it is blocked, because taking it
 * reports success either way. The holder stays until a removal with the same id clears it. Log
 * lines about the holder are written after the mutex is released.
 */
#include "modbus_slave/vtb_state.h"

#include "runtime/logger.h"
#include "runtime/timer.h"
#include "tags/modbus_protocol.h"

VtbState::VtbState() {
  mutex_ready_ = pthread_mutex_init(&mutex_, nullptr) == 0;
  if (!mutex_ready_) LogError("VTB : Failed to INIT lock mutex.\n");
}

VtbState::~VtbState() {
  if (mutex_ready_) pthread_mutex_destroy(&mutex_);
}

// A failed lock is logged and the operation goes on: the fields are words.
void VtbState::Lock() {
  // The flag is tested first, so a mutex that failed to initialise is not passed to pthread.
  if (!mutex_ready_ || pthread_mutex_lock(&mutex_) != 0) {
    LogError("VTB : Failed to LOCK access mutex.");
  }
}

void VtbState::Unlock() {
  if (!mutex_ready_ || pthread_mutex_unlock(&mutex_) != 0) {
    LogError("VTB : Failed to UNLOCK access mutex.\n");
  }
}

ErrorCode VtbState::SetDatasnapshotUser(uint32_t thread_id) {
  Lock();
  // The previous holder is copied so that the log choice after unlocking rests on what was seen
  // under the lock. With holder 12, a call from 15 leaves both fields alone.
  const uint32_t holder = user_;
  if (holder == 0 || holder == thread_id) {
    user_ = thread_id;
    user_since_ = MonotonicSeconds();
  }
  Unlock();
  if (holder == 0) {
    LogDebug("VTB: Set DATASNAPSHOT user. Thread Id = %d", static_cast<int>(thread_id));
  } else if (holder == thread_id) {
    LogDebug("VTB: Updated DATASNAPSHOT user. Thread Id = %d", static_cast<int>(thread_id));
  }
  return kOk;
}

ErrorCode VtbState::RemoveDatasnapshotUser(uint32_t thread_id) {
  Lock();
  // Id 0 means nobody; without the second test, removing 0 from a free role would count as a
  // release.
  const bool held = user_ == thread_id && thread_id != 0;
  if (held) {
    user_ = 0;
    user_since_ = 0;
  }
  Unlock();
  if (held)
    LogDebug("VTB: Thread removed as DATASNAPSHOT user. Thread Id = %d",
             static_cast<int>(thread_id));
  return kOk;
}

bool VtbState::IsDatasnapshotBlocked(uint32_t thread_id) {
  Lock();
  const uint32_t holder = user_;
  Unlock();
  return holder != 0 && holder != thread_id;
}

VtbState& GetVtbState() {
  // Constructed on the first call; the language makes that initialisation thread-safe.
  static VtbState state;
  return state;
}

namespace {

constexpr int32_t kVtbReadSingle = 40035;
constexpr int32_t kVtbReadFirst = 40051;
constexpr int32_t kVtbReadLast = 40172;
constexpr int32_t kVtbWriteRegisters[] = {40019, 40020, 40033, 40034, 40036, 40037, 40038};

bool IsVtbWriteRegister(int32_t address) {
  for (int32_t candidate : kVtbWriteRegisters) {
    if (candidate == address) return true;
  }
  return false;
}

}  // namespace

// Addresses are compared as full register numbers. Function 3 at 40100 matches and at 40036 does
// not, while function 6 at 40036 does.
bool IsVtbRequest(const ModbusTransaction& request) {
  const uint32_t function = request.function;
  const int32_t address = request.address;
  if (function == kModbusReadHoldingRegisters) {
    LogDebug("VTB: Read Register %d", static_cast<int>(address));
    if (address == kVtbReadSingle || (address >= kVtbReadFirst && address <= kVtbReadLast)) {
      return true;
    }
  }
  // A read that is not on the read registers is looked at as a write too,
  // and fails there on its function.
  if (function == kModbusReadHoldingRegisters || function == kModbusWriteSingleRegister ||
      function == kModbusWriteMultipleRegisters) {
    LogDebug("VTB: Write Register %d", static_cast<int>(address));
    return function != kModbusReadHoldingRegisters && IsVtbWriteRegister(address);
  }
  return false;
}
