/*
 * Holds alarms in arrival order between the threads that raise them and the one that delivers
 * them, waking delivery through a data push request after each insertion.
 */
#include "notify/alarm_queue.h"

#include "app/service_requests.h"
#include "runtime/logger.h"

void AlarmQueue::QueueAlarm(const AlarmRecord& record) {
  size_t size = 0;
  bool dropped = false;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    // Making room before appending keeps the size at kCapacity: with 256 waiting, one leaves and
    // one enters.
    if (pending_.size() >= kCapacity) {
      pending_.pop_front();
      dropped = true;
    }
    pending_.push_back(record);
    size = pending_.size();
  }
  if (dropped) LogWarning("ALS: Alarm queue full: the oldest pending alarm was dropped.");
  LogDebug("ALS: New alarm pending for delivery. Size = %d", static_cast<int>(size));
  // Requested after the insertion, so the push can already find the alarm.
  GetServiceRequests().ForceDataPush();
}

bool AlarmQueue::TakeAlarm(AlarmRecord* record) {
  std::lock_guard<std::mutex> lock(mutex_);
  if (pending_.empty()) return false;
  *record = pending_.front();
  pending_.pop_front();
  return true;
}

size_t AlarmQueue::Size() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return pending_.size();
}

AlarmQueue& GetAlarmQueue() {
  static AlarmQueue queue;
  return queue;
}

void QueueAlarmRecord(const AlarmRecord& record) { GetAlarmQueue().QueueAlarm(record); }
