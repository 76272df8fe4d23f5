// What the service knows of the cellular modem, and the placeholder task
// that would keep it up to date.
//
// One process-wide ModemState, reached through GetModemState(): all fields
// are 0 or empty at start and no task of this release changes them; the web
// portal status and the local registers report them as they are. Because
// nothing writes the record, any thread may read it without a lock; a task
// that fills it must add one first.
#pragma once

#include <cstdint>

#include "runtime/thread.h"

struct ModemState {
  int32_t rssi;
  int32_t sim_status;           // index of the SIM state
  int32_t registration_status;  // index of the network registration state
  int32_t lte_diversity_antenna_status;
  int32_t gps_antenna_status;
  char imei[32];
  char iccid[32];
};

const ModemState& GetModemState();

// The worker: waits until it is stopped (the argument is not used).
uint32_t ModemStateTask(StopRequest* stop_request, uintptr_t argument);
