/*
 * Logs and stores the push state, and provides the one process-wide statistics object.
 */
#include "app/statistics.h"

#include "runtime/logger.h"

void Statistics::SetDataPushState(uint32_t state) {
  LogDebug("STAT: Set Data Push State = %u", state);
  data_push_state_.store(state);
}

Statistics& GetStatistics() {
  static Statistics statistics;
  return statistics;
}
