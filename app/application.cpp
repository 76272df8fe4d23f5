#include "app/application.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <ctime>
#include <string>

#include "app/app_config.h"
#include "app/cell_connection.h"
#include "app/data_files_cleaner.h"
#include "app/device_config.h"
#include "app/gps_position.h"
#include "app/lora_state.h"
#include "app/modem_state.h"
#include "app/service_requests.h"
#include "app/software_upgrade.h"
#include "app/uptime_task.h"
#include "datalog/data_file_manager.h"
#include "datalog/event_ids.h"
#include "modbus_slave/control_register.h"
#include "modbus_slave/local_register_map.h"
#include "modbus_slave/modbus_tcp_session.h"
#include "notify/alarm_queue.h"
#include "notify/contact_store.h"
#include "notify/message_store.h"
#include "runtime/board.h"
#include "runtime/command.h"
#include "runtime/device_path.h"
#include "runtime/file_ops.h"
#include "runtime/logger.h"
#include "runtime/timer.h"
#include "tags/bit_map_store.h"
#include "tags/local_logger.h"
#include "tags/modbus_rs485_driver.h"
#include "tags/modbus_rtu_logger.h"
#include "tags/modbus_tcp_logger.h"
#include "tags/value_map_store.h"

namespace {

constexpr uint32_t kSoftwareVersionNumber = 233;
constexpr int32_t kMainLoopStepMs = 1000;
constexpr int32_t kModbusTcpSessionSlots = 20;

// The service's directories, created at start when missing. Configuration and
// temporary documents hold secrets, so only the service's user may enter them.
struct ServiceDirectory {
  const char* path;
  mode_t mode;
};
constexpr ServiceDirectory kServiceDirectories[] = {
    {"/home/root/ravix/", 0755},     {"/home/root/ravix", 0755},
    {"/home/root/ravix/cfg", 0700},  {"/home/root/ravix/data", 0755},
    {"/home/root/ravix/logs", 0755}, {"/home/root/ravix/data_ads", 0755},
    {"/home/root/ravix/tmp", 0700},
};

// GPIO value files of the pull-ups of digital inputs 1, 2 and 3.
constexpr const char* kInputPullUpFiles[] = {
    "/sys/class/gpio/gpio57/value",
    "/sys/class/gpio/gpio53/value",
    "/sys/class/gpio/gpio54/value",
};

const char* LogLevelLine(int32_t level) {
  switch (level) {
    case 0: return "APP: Log Leevl : ERROR";
    case 1: return "APP: Log Leevl : WARNING";
    case 2: return "APP: Log Leevl : DEBUG";
    default: return nullptr;
  }
}

void LoadApplicationConfiguration() {
  LogAlways("APP: Loading Application configuration");
  LoadAppConfig();
  const int32_t level = GetAppConfig().LogLevel();
  MainLog().SetLevel(level);
  const char* line = LogLevelLine(level);
  if (line != nullptr) LogAlways("%s", line);
}

void CreateServiceDirectories() {
  LogDebug("APP: Create directories if they are missing ...");
  for (const ServiceDirectory& directory : kServiceDirectories) {
    MakeDirectoryPath(MapDevicePath(directory.path), directory.mode);
  }
}

// The board serves Modbus TCP on every interface. A run below a device root
// (a test, the demo) stands in for a board and must not serve the network.
const char* ModbusTcpListenAddress() { return DeviceRoot().empty() ? "0.0.0.0" : "127.0.0.1"; }

void LinkTimeZoneToUtc() {
  const int32_t status = RunProgram(
      {"ln", "-fs", MapDevicePath("/usr/share/zoneinfo/UTC"), MapDevicePath("/etc/localtime")}, 1);
  // The C library read the zone once, at the first local time; without a
  // fresh look this run would keep the old zone in its log and file dates.
  if (status == 0) tzset();
  LogDebug("APP: UTC timezone was %s", status == 0 ? "set" : "not set");
}

}  // namespace

Application& GetApplication() {
  static Application application;
  return application;
}

void Application::RequestStop() { GetServiceRequests().RequestStop(); }

void Application::RequestUpgrade() { GetServiceRequests().RequestUpgrade(); }

void Application::ForceDataPush() { GetServiceRequests().ForceDataPush(); }

void Application::StartTask(Thread* task, ThreadWorker worker, const char* start_message,
                            const char* failure_message) {
  LogDebug("%s", start_message);
  // A task whose worker is not part of this build logs its step and starts nothing.
  if (worker == nullptr) return;
  const ErrorCode result = task->Start(worker, 0);
  if (result != kOk) LogError("%s. ec = %d", failure_message, static_cast<int>(result));
}

void Application::StopTask(Thread* task, const char* stop_message, const char* failure_message) {
  LogDebug("%s", stop_message);
  const ErrorCode result = task->Stop();
  if (result != kOk) LogError("%s. ec = %d", failure_message, static_cast<int>(result));
}

void Application::LogEvent(uint32_t id, uint32_t type, uint32_t value) {
  GetDataFileManager().AddEventRecord(id, type, value);
}

void Application::EnableInputPullUps() {
  LogDebug("APP: Initialize DIO ...");
  int input = 1;
  for (const char* value_file : kInputPullUpFiles) {
    const int result = WriteTextFile(MapDevicePath(value_file), "1");
    LogAlways("Enable DIO%d Pull Up : %s", input++, result == 0 ? "OK" : "FAILED");
  }
}

void Application::LoadEverything() {
  LogAlways("Enable USB driver");
  LoadUsbSerialDrivers();
  LoadApplicationConfiguration();
  CreateServiceDirectories();
  LinkTimeZoneToUtc();
  // The record counter must continue above every id on disk before the first
  // event is written.
  GetDataFileManager().CalcDataLogInfo();
  LogEvent(kEventApplicationStarted, kEventTypeInformation, 0);
  LogEvent(kEventSoftwareVersion, kEventTypeInformation, kSoftwareVersionNumber);
  LogDebug("APP: Loading configuration");
  LoadAllConfig();
  // Values written to register 40002, by clients and by actions, are commands.
  GetLocalRegisterMap().SetControlRegisterHandler(ProcessControlRegister);
  EnableInputPullUps();
  LogDebug("APP: Initialize UART ...");
  GetModbusRS485Driver().InitSerialAccess();
  // A missing contacts or messages file leaves its store empty; the load has
  // logged why.
  LogDebug("APP: Loading contacts");
  GetContactStore().LoadContacts();
  LogDebug("APP: Loading messages");
  GetMessageStore().LoadMessages();
  LogDebug("APP: Loading Value Map Items");
  GetValueMapStore().LoadValueMap();
  LogDebug("APP: Loaded %d Items", static_cast<int>(GetValueMapStore().ValueMapCount()));
  LogDebug("APP: Loading Bit Map Items");
  GetBitMapStore().LoadBitMap();
  LogDebug("APP: Loaded %d Items", static_cast<int>(GetBitMapStore().BitMapCount()));
  LogDebug("APP: Init Web System");
  LogDebug("APP: Initialize SMS Engine");
  LogDebug("APP: Calculate Statistic for Data Log Files ...");
  GetDataFileManager().CalcDataLogInfo();
}

void Application::StartTasks() {
  LogDebug("APP: Run Alarm Sending Task");
  GetDataFileManager().SetAlarmRecordedHandler(QueueAlarmRecord);
  LogDebug("APP: Run GPS Task");
  StartGpsTask();
  LogDebug("APP: Run Alarm Datasnapshot Task");
  LogDebug("ADS: *** LOGIC DISABLED ***");
  StartTask(&uptime_task_, UptimeTask, "APP: Run Uptime Task", "APP: Uptime Task not started");
  StartTask(&modem_state_task_, ModemStateTask, "APP: Run Modem State Task",
            "APP: Modem State Task not started");
  StartTask(&cleaner_task_, DataFilesCleanerTask, "APP: Run Data Files Cleaner Task",
            "APP: Data Files Cleaner Task not started");
  StartTask(&local_logger_task_, LocalLoggerTask, "APP: Run DataLogger [LOCAL] Task",
            "APP: Data Logger [LOCAL] Task not started");
  StartTask(&modbus_logger_task_, ModbusRtuLoggerTask, "APP: Run DataLogger [MB] Task",
            "APP: Data Logger [REMOTE] Task not started");
  StartTask(&modbus_tcp_logger_task_, ModbusTcpLoggerTask, "APP: Run DataLogger [MB TCP] Task",
            "APP: Data Logger [MB TCP] Task not started");
  StartTask(&actions_task_, nullptr, "APP: Run Actions Task", "APP: Actions Task not started");
  StartTask(&data_push_task_, nullptr, "APP: Run DataPush Task",
            "APP: Data Push Task not started");
  const uint32_t tcp_port = GetDeviceConfig().GetDeviceInfo().tcp_server_port;
  LogDebug("Run TCP Server Task. TCP Port %d.", static_cast<int>(tcp_port));
  const ErrorCode server_result = modbus_tcp_server_.Start(
      ModbusTcpListenAddress(), tcp_port, ModbusTcpSessionHandler, kModbusTcpSessionSlots);
  if (server_result != kOk) {
    LogError("TCP Server Task not started. ec = %d", static_cast<int>(server_result));
  }
  StartTask(&cell_connection_task_, CellConnectionTask, "Run Cell Connection task",
            "Cell Connection Task not started");
}

void Application::Run() {
  LogAlways("Run Application");
  // The LoRa state comes first of the stores: creating it trims the LoRa data
  // file directory.
  GetLoRaState();
  LoadEverything();
  StartTasks();

  // A stop requested during the start-up is kept: the loop ends at once.
  while (!GetServiceRequests().StopRequested()) SleepMs(kMainLoopStepMs);
  SleepMs(kMainLoopStepMs);
  StopTasks();
  if (GetServiceRequests().UpgradeRequested()) InstallUpgradeAndRun();
}

void Application::StopTasks() {
  StopTask(&cell_connection_task_, "APP: Stopping Cell Connection task",
           "APP: Cell Connection Task not stopped");
  LogDebug("APP: Stopping Modbus TCP Server task");
  const ErrorCode server_result = modbus_tcp_server_.Stop();
  if (server_result != kOk) {
    LogError("APP: Modbus TCP Server Task not stopped. ec = %d", static_cast<int>(server_result));
  }
  StopTask(&rs232_server_task_, "APP: Stopping Modbus RS232 Server task",
           "APP: Modbus RS232 Server Task not stopped");
  LogDebug("APP: Stop Alarm Datasnapshot Task");
  StopTask(&data_push_task_, "APP: Stopping Data Push task", "APP: Data Push Task not stopped");
  StopTask(&actions_task_, "APP: Stopping Actions task", "APP: Actions task not stopped");
  StopTask(&modbus_logger_task_, "APP: Stopping Data Logger [MB] task",
           "APP: Data Logger [MB] Task not stopped");
  StopTask(&modbus_tcp_logger_task_, "APP: Stopping Data Logger [MB TCP] task",
           "APP: Data Logger [MB TCP] Task not stopped");
  StopTask(&local_logger_task_, "APP: Stopping Data Logger [LOCAL] task",
           "APP: Data Logger [LOCAL] Task not stopped");
  StopTask(&cleaner_task_, "APP: Stopping Data Files Cleaner task",
           "APP: Data Files Cleaner task not stopped");
  StopTask(&modem_state_task_, "APP: Stopping Modem State task",
           "APP: Modem State task not stopped");
  StopTask(&uptime_task_, "APP: Stopping Uptime task", "APP: Uptime task not stopped");
  LogDebug("APP: Stop GPS Task");
  StopGpsTask();
  LogDebug("APP: Stop Alarm Sending Task");
  LogDebug("APP: Stop Web System");
  // Records that waited for the file lock are written once every writer has stopped.
  GetDataFileManager().Flush();
  LogDebug("APP: Application Stopped");
}

void Application::InstallUpgradeAndRun() {
  LogDebug("Upgrade software");
  if (!UploadedExecutableExists()) return;
  // When the installation fails the old executable is still in place and runs again.
  InstallUploadedExecutable();
  RunInstalledExecutable();
}
