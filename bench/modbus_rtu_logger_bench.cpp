// Registers polled per second by the Modbus RTU data logger end to end: its
// plan, the RS-485 driver and a pseudo-terminal to the libmodbus slave
// (tools/libmodbus_rtu_slave.cpp), for three layouts of tags (one run of 125
// registers, ten runs of ten, sixteen single registers), at 9600 and 115200
// baud and with MB_IP_DELAY 0 and 10.
//
// The reference is the ceiling those settings set: before each request the
// driver waits MB_IP_DELAY, and never less than 3.5 character times; then the
// request (8 bytes) and the answer (5 + 2n bytes) take 10 bits per byte on
// the line. A pseudo-terminal moves bytes at once whatever the baud rate, so
// the measured figure may pass the line's ceiling; it cannot pass the waits'
// ceiling, which is printed too. The logger task pauses 10 ms after each
// pass; the last column includes that pause.
//
// Usage: modbus_rtu_logger_bench [seconds per run, default 1]
#include <fcntl.h>
#include <ftw.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "app/device_config.h"
#include "runtime/device_path.h"
#include "runtime/timer.h"
#include "tags/modbus_rs485_driver.h"
#include "tags/modbus_rtu_logger.h"
#include "tags/serial_port.h"
#include "tags/tag_table.h"

extern char** environ;

namespace {

constexpr double kPassPauseSeconds = 0.010;
constexpr double kBitsPerByte = 10;  // start, 8 data, stop
constexpr double kRequestBytes = 8;

// The slave as a child process on <root>/dev/ttyHS0, ended by the destructor.
class SlaveProcess {
 public:
  explicit SlaveProcess(const std::string& link) {
    std::vector<std::string> words = {RAVIX_TOOLS_DIR "/libmodbus-rtu-slave", "--link", link,
                                      "--lifetime", "3600000"};
    std::vector<char*> argv;
    for (std::string& word : words) argv.push_back(&word[0]);
    argv.push_back(nullptr);
    int output[2];
    if (pipe2(output, O_CLOEXEC) != 0) return;
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, output[1], STDOUT_FILENO);
    if (posix_spawn(&pid_, argv[0], &actions, nullptr, argv.data(), environ) != 0) pid_ = -1;
    posix_spawn_file_actions_destroy(&actions);
    close(output[1]);
    char line[512] = {};
    ready_ = pid_ > 0 && read(output[0], line, sizeof(line) - 1) > 0;
    close(output[0]);
  }
  ~SlaveProcess() {
    if (pid_ <= 0) return;
    kill(pid_, SIGTERM);
    waitpid(pid_, nullptr, 0);
  }
  bool ready() const { return ready_; }

 private:
  pid_t pid_ = -1;
  bool ready_ = false;
};

// `runs` runs of `length` consecutive registers, a gap of 10 between runs.
struct Layout {
  const char* name;
  int runs;
  int length;
};
const Layout kLayouts[] = {{"1 x 125", 1, 125}, {"10 x 10", 10, 10}, {"16 x 1", 16, 1}};

void LoadTags(TagTable* table, const Layout& layout) {
  table->ClearTags();
  int16_t id = 1;
  for (int run = 0; run < layout.runs; ++run) {
    for (int i = 0; i < layout.length; ++i) {
      TagConfig config;
      config.id = id++;
      config.type = kTagModbusRtu;
      config.mbRtu = 1;
      config.mbReg = 40001 + run * (layout.length + 10) + i;
      config.mbValType = kValueUint;
      config.isLogEnabled = 1;
      config.logPeriod = 3600;
      table->AddTag(&config);
    }
  }
}

ErrorCode IgnoreData(void*, uint32_t, int32_t, float, float) { return kOk; }
ErrorCode IgnoreAlarm(void*, int32_t, uint32_t, float, float) { return kOk; }
bool AlwaysRunning() { return true; }
int RemoveEntry(const char* path, const struct stat*, int, struct FTW*) { return remove(path); }

struct Ceiling {
  double waits_only;  // registers per second if bytes took no time
  double with_line;   // ... and with the bytes at the line speed
};

Ceiling CeilingOf(const Layout& layout, uint32_t baud, uint32_t delay_ms) {
  SerialPortSettings line;
  line.baud_rate = baud;
  const double wait = std::max<double>(delay_ms, InterFrameDelayMs(line)) / 1000.0;
  const double bytes = kRequestBytes + 5 + 2.0 * layout.length;
  const double line_time = bytes * kBitsPerByte / baud;
  return {layout.length / wait, layout.length / (wait + line_time)};
}

struct Measured {
  double registers_per_second = 0;
  double with_pause = 0;
  bool all_valid = true;
};

Measured Poll(ModbusRtuLogger* logger, TagTable* table, const Layout& layout, double seconds) {
  const int registers = layout.runs * layout.length;
  int passes = 0;
  const double start = MonotonicSeconds();
  while (MonotonicSeconds() - start < seconds) {
    logger->RunPass(nullptr);
    ++passes;
  }
  const double elapsed = MonotonicSeconds() - start;
  Measured measured;
  measured.registers_per_second = passes * registers / elapsed;
  measured.with_pause = passes * registers / (elapsed + passes * kPassPauseSeconds);
  for (const Tag& tag : table->SnapshotTags()) {
    measured.all_valid = measured.all_valid && tag.runtime.status == kStatusValid;
  }
  return measured;
}

}  // namespace

int main(int argc, char** argv) {
  const double seconds = argc > 1 ? atof(argv[1]) : 1.0;
  char root_template[] = "/tmp/modbus-rtu-logger-bench-XXXXXX";
  const char* root = mkdtemp(root_template);
  if (root == nullptr) return 1;
  SetDeviceRoot(root);
  std::string path;
  for (const char* part : {"/home", "/root", "/ravix", "/cfg"}) {
    path += part;
    mkdir((std::string(root) + path).c_str(), 0755);
  }
  mkdir((std::string(root) + "/dev").c_str(), 0755);
  int result = 0;
  {
    SlaveProcess slave(std::string(root) + "/dev/ttyHS0");
    if (!slave.ready()) {
      fprintf(stderr, "modbus_rtu_logger_bench: the libmodbus slave did not start\n");
      return 1;
    }
    ModbusRS485Driver driver;
    driver.InitSerialAccess();
    TagTable table;
    LoggerEnvironment environment;
    environment.tags = &table;
    environment.records = {IgnoreData, IgnoreAlarm, nullptr};
    environment.running = AlwaysRunning;
    ModbusRtuLogger logger(environment, [&driver](ModbusTransaction* transaction) {
      return driver.Execute(transaction);
    });

    printf("Modbus RTU logger over a pty to the libmodbus slave, %.1f s per run\n", seconds);
    printf("%-8s %6s %5s | %12s | %12s %12s | %12s\n", "tags", "baud", "delay", "regs/s",
           "ceil (waits)", "ceil (line)", "+10ms pause");
    for (uint32_t baud : {9600u, 115200u}) {
      PeripheralSettings peripherals;
      SetPeripheralSettingsDefaults(&peripherals);
      peripherals.rs485.baud_rate = baud;
      GetDeviceConfig().SetPeripheralSettings(peripherals);
      for (uint32_t delay : {0u, 10u}) {
        GetDeviceConfig().UpdateDeviceInfo(
            [&](DeviceInfo* info) { info->rtu_request_delay_ms = delay; });
        for (const Layout& layout : kLayouts) {
          LoadTags(&table, layout);
          logger.RebuildPlan(kMaxRegistersPerPacket);
          const Measured measured = Poll(&logger, &table, layout, seconds);
          const Ceiling ceiling = CeilingOf(layout, baud, delay);
          printf("%-8s %6u %3ums | %12.0f | %12.0f %12.0f | %12.0f%s\n", layout.name, baud, delay,
                 measured.registers_per_second, ceiling.waits_only, ceiling.with_line,
                 measured.with_pause, measured.all_valid ? "" : "  (not every tag valid)");
          if (!measured.all_valid) result = 1;
        }
      }
    }
  }
  SetDeviceRoot("");
  nftw(root, RemoveEntry, 16, FTW_DEPTH | FTW_PHYS);
  return result;
}
