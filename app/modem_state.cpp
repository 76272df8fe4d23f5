/*
 * Hands out one constant, zeroed modem record and runs a worker that only pauses, 5000 ms a pass,
 * until PauseUnlessStopped returns false.
 */
#include "app/modem_state.h"

#include "app/task_pause.h"
#include "runtime/logger.h"

namespace {

constexpr int32_t kModemStatePassMs = 5000;

}  // namespace

const ModemState& GetModemState() {
  static const ModemState state{};
  return state;
}

uint32_t ModemStateTask(StopRequest* stop_request, uintptr_t /*argument*/) {
  LogDebug("APP: Modem State thread started");
  while (PauseUnlessStopped(stop_request, kModemStatePassMs)) {
  }
  LogDebug("APP: Modem State thread stopped");
  return 0;
}
