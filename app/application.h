// The service itself: loads every store, starts every task in a fixed order,
// waits until it is told to stop, stops the tasks in a fixed order and, when
// asked to, installs an uploaded executable and runs it in place of itself.
//
// Application owns the task threads and the Modbus TCP server. The stores,
// drivers and records that tasks share are process-wide objects with their
// own accessors; modules reach them there and never through Application.
//
// Threads: Run and StopTasks run on the main thread only. RequestStop,
// RequestUpgrade, ForceDataPush and LogEvent may be called from any thread.
#pragma once

#include <cstdint>

#include "runtime/error_codes.h"
#include "runtime/tcp_server.h"
#include "runtime/thread.h"

class Application {
 public:
  Application() = default;
  virtual ~Application() = default;
  Application(const Application&) = delete;
  Application& operator=(const Application&) = delete;

  // Start-up, main loop, shut-down and the upgrade; returns when the process
  // is to end.
  void Run();
  void StopTasks();

  void RequestStop();
  void RequestUpgrade();
  void ForceDataPush();
  void LogEvent(uint32_t id, uint32_t type, uint32_t value);

 private:
  void LoadEverything();
  void EnableInputPullUps();
  void StartTasks();
  void StartTask(Thread* task, ThreadWorker worker, const char* start_message,
                 const char* failure_message);
  void StopTask(Thread* task, const char* stop_message, const char* failure_message);
  void InstallUpgradeAndRun();

  Thread cell_connection_task_;
  Thread uptime_task_;
  Thread data_push_task_;
  Thread cleaner_task_;
  TcpServer modbus_tcp_server_;
  Thread local_logger_task_;
  Thread modbus_tcp_logger_task_;
  Thread modbus_logger_task_;
  Thread rs232_server_task_;
  Thread actions_task_;
  Thread modem_state_task_;
};

Application& GetApplication();

// The "s" mode: stops the running copy of the service; returns the exit status.
int StopOtherInstance();
