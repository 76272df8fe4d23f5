/*
 * Runs the task as a loop of short passes in which a pending APN change goes before the Internet
 * probe. Both can take the connection down, and each brings it up again before it returns.
 * Whatever has to survive from one pass to the next, the pending change and the two due times, is
 * kept in CellConnection.
 */
#include "app/cell_connection.h"

#include <utility>

#include "app/apn_update_request.h"
#include "app/cell_modem.h"
#include "app/device_config.h"
#include "app/internet_probe.h"
#include "app/probe_hosts.h"
#include "app/task_pause.h"
#include "runtime/command.h"
#include "runtime/logger.h"

namespace {

constexpr int32_t kPassPauseMs = 100;

}  // namespace

CellConnection::CellConnection(std::vector<std::string> probe_hosts,
                               const StopRequest* stop_request, const CellConnectionTiming& timing,
                               Clock clock)
    : probe_hosts_(std::move(probe_hosts)),
      stop_request_(stop_request),
      timing_(timing),
      clock_(clock) {}

bool CellConnection::Stopping() const { return StopIsRequested(stop_request_); }

void CellConnection::RunPass() {
  ApplyRequestedApn();
  if (!Stopping()) ProbeWhenDue();
}

void CellConnection::ApplyRequestedApn() {
  // Taken before the change: a request made while it runs stays for the next pass.
  if (TakeApnUpdateRequest()) {
    apn_change_pending_ = true;
    // Zero makes the change due at once, even when an earlier failure had put the retry further
    // off.
    apn_retry_at_ms_ = 0;
  }
  if (!apn_change_pending_ || clock_() < apn_retry_at_ms_) return;
  // Settings are read afresh on each attempt, so a retry uses the APN stored by then.
  const CellSettings cell = GetDeviceConfig().GetCellSettings();
  if (!IsValidApn(cell.apn)) {
    LogError("APP:  [Cell] APN [%s] not set: only letters, digits, '.', '-' and '_' are allowed",
             cell.apn);
    // A retry would not help a refused APN, so the change is dropped until a new request comes.
    apn_change_pending_ = false;
    return;
  }
  StopCellConnection(stop_request_);
  const int32_t status = SetCellApn(cell.apn, stop_request_);
  StartCellConnection();
  // A stop can also end the tool with a failure status; no retry is planned or logged then.
  apn_change_pending_ = status != 0 && !Stopping();
  if (apn_change_pending_) {
    apn_retry_at_ms_ = clock_() + timing_.apn_retry_ms;
    LogWarning("APP:  [Cell] APN will be set again in %d s",
               static_cast<int>(timing_.apn_retry_ms / 1000));
  }
}

void CellConnection::ProbeWhenDue() {
  if (probed_ && clock_() < next_probe_at_ms_) return;
  const int online = VerifyInternet(probe_hosts_, stop_request_);
  // A probe cut short by a stop proves nothing about the connection, so its result must not
  // trigger a reconnect.
  if (Stopping()) return;
  if (online == 0) {
    StopCellConnection(stop_request_);
    // The result is ignored on purpose: a stop shortens the pause but the connect below still has
    // to run.
    PauseUnlessStopped(stop_request_, timing_.reconnect_pause_ms);
    StartCellConnection();
  }
  probed_ = true;
  // Counted from the end of the probe and any reconnect: finished at 40000 ms, the next is due at
  // 340000 ms with the default period.
  next_probe_at_ms_ = clock_() + timing_.probe_period_ms;
}

uint32_t CellConnectionTask(StopRequest* stop_request, uintptr_t /*argument*/) {
  LogDebug("APP: [Cell] Cell Connection thread started");
  const std::vector<std::string> hosts = LoadProbeHosts();
  LogDebug("APP:  [Cell] Probe hosts [%s]", JoinArguments(hosts).c_str());
  CellConnection connection(hosts, stop_request);
  while (PauseUnlessStopped(stop_request, kPassPauseMs)) connection.RunPass();
  LogDebug("APP:  [Cell] Cell Connection thread stopped");
  return 0;
}
