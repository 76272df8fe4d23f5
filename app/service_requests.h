// Requests that cross tasks as single words: stop, upgrade, force a data
// push, tags changed.
//
// Any thread (a signal watcher, a configuration session, the alarm sender)
// sets a request; its one consumer takes it. Consumers take a flag with
// TakeXxx (an atomic exchange to 0) before acting on it, so a request made
// while they act is kept for the next pass instead of being lost.
#pragma once

#include <atomic>
#include <cstdint>

class ServiceRequests {
 public:
  // Leave the main loop and stop the service (SIGINT, SIGTERM, restart command).
  void RequestStop() { stop_.store(1); }
  bool StopRequested() const { return stop_.load() != 0; }

  // After stopping, install and run the uploaded executable.
  void RequestUpgrade() { upgrade_.store(1); }
  bool UpgradeRequested() const { return upgrade_.load() != 0; }

  // The data push task pushes at its next check.
  void ForceDataPush();
  bool TakeForceDataPush() { return force_data_push_.exchange(0) != 0; }
  bool DataPushForced() const { return force_data_push_.load() != 0; }

  // Tags or acquisition settings changed: the data loggers rebuild their plans.
  // Set at start so the first pass builds them.
  void SetTagsChanged() { tags_changed_.store(1); }
  bool TakeTagsChanged() { return tags_changed_.exchange(0) != 0; }

 private:
  std::atomic<uint32_t> stop_{0};
  std::atomic<uint32_t> upgrade_{0};
  std::atomic<uint32_t> force_data_push_{0};
  std::atomic<uint32_t> tags_changed_{1};
};

ServiceRequests& GetServiceRequests();
