// Process-wide counters and states that tasks report and the register table,
// the status command and the push read.
//
// Every field is an atomic word: tasks add to the counters and set the states
// from their own threads without a lock; readers see whole values.
#pragma once

#include <atomic>
#include <cstdint>

class Statistics {
 public:
  enum SerialPortState : uint32_t { kPortClosed = 0, kPortMissing = 1, kPortOpen = 2 };

  // Slave answers with a Modbus exception (low 16 bits read as register 40116).
  std::atomic<uint32_t> exception_responses{0};
  // Requests that failed for any other reason (low 16 bits read as register 40115).
  std::atomic<uint32_t> failed_requests{0};
  // Modbus TCP sessions running now.
  std::atomic<uint32_t> tcp_sessions{0};
  // State of the RS-485 port (SerialPortState).
  std::atomic<uint32_t> serial_port_state{kPortClosed};

  // 1 while a data push runs or has been forced; logs the change at debug level.
  void SetDataPushState(uint32_t state);
  uint32_t DataPushState() const { return data_push_state_.load(); }

 private:
  std::atomic<uint32_t> data_push_state_{0};
};

Statistics& GetStatistics();
