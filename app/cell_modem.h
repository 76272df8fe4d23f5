// The cellular data connection as the modem's `cm` tool drives it.
//
// Each operation runs "/mnt/legato/system/bin/cm" (below the device root)
// once, directly with an argument vector, so a configured value is exactly
// one argument that no shell sees. A run is limited to 60 s and ends early
// when the caller's stop request is set, so a hanging tool never holds up the
// shut-down; only the connect always runs to its end (within the 60 s), so
// that a stop coming after a disconnect never leaves the device offline.
// Results are the program's status as RunProgram reports it (0 success);
// failures are logged at debug level with the status and errno. Stateless;
// called by the cell connection task.
#pragma once

#include <cstdint>

#include "runtime/error_codes.h"
#include "runtime/thread.h"

constexpr int32_t kCmRunLimitMs = 60000;

// An APN the modem is given: letters, digits, ".", "-" and "_" only (an empty
// APN is passed as it is).
bool IsValidApn(const char* apn);

// "cm data disconnect".
int32_t StopCellConnection(const StopRequest* stop_request);
// "cm data apn <apn>"; 914 without a run for an APN that IsValidApn refuses.
int32_t SetCellApn(const char* apn, const StopRequest* stop_request);
// "cm data connect"; not cut short by a stop (see above).
int32_t StartCellConnection();
