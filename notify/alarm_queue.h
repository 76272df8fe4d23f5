// Alarms waiting for delivery to their contacts: every alarm record the data
// file manager hands over (written, buffered or lost) is queued here, and
// each new alarm asks for a data push.
//
// The queue is bounded: when it is full the oldest alarm is dropped (with a
// warning), so a delivery that cannot keep up never exhausts the memory of
// the board. The alarm sender takes the alarms in order.
//
// Threads: every operation may be called from any thread; one mutex guards
// the queue and is never held across a log line or the push request.
#pragma once

#include <cstddef>
#include <deque>
#include <mutex>

#include "datalog/log_records.h"

class AlarmQueue {
 public:
  static constexpr size_t kCapacity = 256;

  AlarmQueue() = default;
  AlarmQueue(const AlarmQueue&) = delete;
  AlarmQueue& operator=(const AlarmQueue&) = delete;

  // Appends the alarm and requests a data push.
  void QueueAlarm(const AlarmRecord& record);
  // The oldest alarm; false when none is waiting.
  bool TakeAlarm(AlarmRecord* record);
  size_t Size() const;

 private:
  mutable std::mutex mutex_;  // guards pending_
  std::deque<AlarmRecord> pending_;
};

AlarmQueue& GetAlarmQueue();

// The data file manager's hand-over hook: GetAlarmQueue().QueueAlarm(record).
void QueueAlarmRecord(const AlarmRecord& record);
