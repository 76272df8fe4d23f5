// Modbus RTU master throughput over a pseudo-terminal, against the libmodbus
// slave (tools/libmodbus_rtu_slave.cpp): reads of 1, 8, 64 and 125 holding
// registers with MB_IP_DELAY 0 and 10, each run by ModbusRS485Driver and, in
// the same run on the same line, by a plain libmodbus master
// (modbus_new_rtu). The driver waits MB_IP_DELAY before each request, and at
// least the 3.5 character times of silence that end a frame (4 ms at 9600
// baud); the reference is the libmodbus master sleeping the same wait before
// each request, so the ratio shows the driver's own cost. Beside it: the
// libmodbus master without any wait, and the driver with the debug log
// written to a file, as the service runs on the board.
//
// A pseudo-terminal moves bytes at once whatever the baud rate, so the
// figures are the masters' own overhead plus the slave's, not the line's.
//
// Usage: modbus_rtu_bench [seconds per run, default 1]
#include <fcntl.h>
#include <modbus/modbus.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cinttypes>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "app/device_config.h"
#include "runtime/command.h"
#include "runtime/device_path.h"
#include "runtime/logger.h"
#include "runtime/timer.h"
#include "tags/modbus_master_access.h"
#include "tags/modbus_rs485_driver.h"
#include "tags/serial_port.h"

extern char** environ;

namespace {

const int kRegisterCounts[] = {1, 8, 64, 125};
const uint32_t kDelays[] = {0, 10};

// The libmodbus slave as a child process, serving <root>/dev/ttyHS0.
class Slave {
 public:
  explicit Slave(const std::string& link) {
    std::string program = RAVIX_TOOLS_DIR "/libmodbus-rtu-slave";
    std::string link_option = "--link";
    std::string link_path = link;
    std::string lifetime_option = "--lifetime";
    std::string lifetime = "3600000";  // outlasts any run; the bench ends it
    char* argv[] = {&program[0],         &link_option[0], &link_path[0],
                    &lifetime_option[0], &lifetime[0],    nullptr};
    int pipe_fds[2];
    if (pipe2(pipe_fds, O_CLOEXEC) != 0) return;
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, pipe_fds[1], STDOUT_FILENO);
    if (posix_spawn(&pid_, argv[0], &actions, nullptr, argv, environ) != 0) pid_ = -1;
    posix_spawn_file_actions_destroy(&actions);
    close(pipe_fds[1]);
    char ready[512] = {};
    if (pid_ > 0) ready_ = read(pipe_fds[0], ready, sizeof(ready) - 1) > 0;
    close(pipe_fds[0]);
  }
  ~Slave() {
    if (pid_ <= 0) return;
    kill(pid_, SIGTERM);
    waitpid(pid_, nullptr, 0);
  }
  bool ready() const { return ready_; }

 private:
  pid_t pid_ = -1;
  bool ready_ = false;
};

struct Figure {
  double transactions_per_second = 0;
  int64_t failures = 0;
};

Figure RunDriver(ModbusRS485Driver* driver, int count, double seconds) {
  Figure figure;
  int64_t done = 0;
  const double start = MonotonicSeconds();
  while (MonotonicSeconds() - start < seconds) {
    ModbusTransaction read{};
    read.slave = 1;
    read.address = 40001;
    read.count = count;
    BuildReadRequest(&read);
    if (driver->Execute(&read) != kOk || read.values[count - 1] != 40000u + count) {
      ++figure.failures;
    }
    ++done;
  }
  figure.transactions_per_second = done / (MonotonicSeconds() - start);
  return figure;
}

Figure RunLibmodbus(const std::string& link, int count, int32_t wait_ms, double seconds) {
  Figure figure;
  modbus_t* master = modbus_new_rtu(link.c_str(), 9600, 'N', 8, 1);
  if (master == nullptr || modbus_connect(master) != 0) {
    figure.failures = -1;
    if (master != nullptr) modbus_free(master);
    return figure;
  }
  modbus_set_slave(master, 1);
  uint16_t values[MODBUS_MAX_READ_REGISTERS];
  int64_t done = 0;
  const double start = MonotonicSeconds();
  while (MonotonicSeconds() - start < seconds) {
    SleepMs(wait_ms);
    if (modbus_read_registers(master, 0, count, values) != count ||
        values[count - 1] != 40000u + count) {
      ++figure.failures;
    }
    ++done;
  }
  figure.transactions_per_second = done / (MonotonicSeconds() - start);
  modbus_close(master);
  modbus_free(master);
  return figure;
}

void SetLogging(bool on, const std::string& directory) {
  MainLog().SetLogDirectory(directory.c_str());
  MainLog().SetLevel(on ? Logger::kLevelDebug : Logger::kLevelError);
  MainLog().SetFileLogging(on ? 1 : 0);
}

}  // namespace

int main(int argc, char** argv) {
  const double seconds = argc > 1 ? atof(argv[1]) : 1.0;
  char root_template[] = "/tmp/modbus-rtu-bench-XXXXXX";
  const char* root = mkdtemp(root_template);
  if (root == nullptr) return 1;
  SetDeviceRoot(root);
  const std::string logs = std::string(root) + "/logs";
  mkdir((std::string(root) + "/dev").c_str(), 0755);
  mkdir(logs.c_str(), 0755);
  const std::string link = std::string(root) + "/dev/ttyHS0";
  int result = 0;
  {
    Slave slave(link);
    if (!slave.ready()) {
      fprintf(stderr, "modbus_rtu_bench: the libmodbus slave did not start\n");
      return 1;
    }
    PeripheralSettings peripherals;
    SetPeripheralSettingsDefaults(&peripherals);
    GetDeviceConfig().SetPeripheralSettings(peripherals);
    ModbusRS485Driver driver;
    driver.InitSerialAccess();
    SerialPortSettings line;  // the defaults: 9600 8N1
    const int32_t line_wait = InterFrameDelayMs(line);

    printf("Modbus RTU reads over a pty, 9600 8N1, %.1f s per run\n", seconds);
    printf("%4s %5s | %19s | %19s | %5s | %14s | %9s\n", "regs", "delay", "ravix tx/s regs/s",
           "libmodbus tx/s regs/s", "ratio", "no-wait lm tx/s", "+log tx/s");
    for (uint32_t delay : kDelays) {
      GetDeviceConfig().UpdateDeviceInfo(
          [&](DeviceInfo* info) { info->rtu_request_delay_ms = delay; });
      for (int count : kRegisterCounts) {
        const Figure ours = RunDriver(&driver, count, seconds);
        const Figure plain =
            RunLibmodbus(link, count, std::max<int32_t>(delay, line_wait), seconds);
        const Figure no_wait = RunLibmodbus(link, count, 0, seconds);
        SetLogging(true, logs);
        const Figure logged = RunDriver(&driver, count, seconds);
        SetLogging(false, logs);
        printf("%4d %3" PRIu32 "ms | %8.1f %10.0f | %8.1f %10.0f | %5.2f | %15.1f | %9.1f\n", count,
               delay, ours.transactions_per_second, ours.transactions_per_second * count,
               plain.transactions_per_second, plain.transactions_per_second * count,
               ours.transactions_per_second / plain.transactions_per_second,
               no_wait.transactions_per_second, logged.transactions_per_second);
        if (ours.failures != 0 || plain.failures != 0 || no_wait.failures != 0 ||
            logged.failures != 0) {
          printf("     failures: ravix %" PRId64 ", libmodbus %" PRId64 " and %" PRId64
                 ", ravix+log %" PRId64 "\n",
                 ours.failures, plain.failures, no_wait.failures, logged.failures);
          result = 1;
        }
      }
    }
  }
  RunProgram({"rm", "-rf", root}, 1);
  return result;
}
