// The cell connection task: keeps the cellular data connection usable.
//
// Every pass (100 ms apart) it first applies a requested APN change
// (app/apn_update_request.h): disconnect, give the modem the APN of
// CellSettings, connect. An APN that IsValidApn refuses is reported and not
// given to the modem; when the tool fails to set the APN the change is tried
// again after a pause, never in a tight loop. Then, when the probe is due
// (at once on the first pass, afterwards 300 s after the previous probe
// ended), it probes the Internet and, when no host answers, disconnects,
// pauses 1 s and connects again.
//
// CellConnection holds the state of one task between its passes and is used
// by that task's thread only. The clock (monotonic milliseconds) and the
// timing are given at construction, so the periods can be tried without
// waiting for them; the task itself uses the monotonic clock and the
// defaults below. The stop request given is watched by the probes, by the
// tool runs other than the connect and by the pauses, so a stop ends a pass
// within a fraction of a second, and a disconnect is always followed by its
// connect.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "runtime/thread.h"
#include "runtime/timer.h"

struct CellConnectionTiming {
  int64_t probe_period_ms = 300000;  // from the end of one probe to the next
  int64_t apn_retry_ms = 60000;      // after the tool failed to set the APN
  int32_t reconnect_pause_ms = 1000;  // between disconnect and connect
};

class CellConnection {
 public:
  using Clock = int64_t (*)();

  CellConnection(std::vector<std::string> probe_hosts, const StopRequest* stop_request,
                 const CellConnectionTiming& timing = CellConnectionTiming(),
                 Clock clock = MonotonicMs);

  // One pass of the task, without its pause.
  void RunPass();

 private:
  void ApplyRequestedApn();
  void ProbeWhenDue();
  bool Stopping() const;

  std::vector<std::string> probe_hosts_;
  const StopRequest* stop_request_;
  CellConnectionTiming timing_;
  Clock clock_;
  bool apn_change_pending_ = false;
  int64_t apn_retry_at_ms_ = 0;
  bool probed_ = false;
  int64_t next_probe_at_ms_ = 0;
};

// The worker (the argument is not used).
uint32_t CellConnectionTask(StopRequest* stop_request, uintptr_t argument);
