// The cost of one pass of the Modbus RTU data logger over 1000 tags (four
// slaves, 16- and 32-bit values, scaling, equations, averaging, level alarms,
// a log period that has not passed) against an instant fake slave that
// answers every request from memory, so the figure is the logger's own work:
// the plan's requests, the answers' checks and decoding, the tag copies and
// their write-back, the after-read step and the alarm evaluation.
//
// The reference in the same run is the bare loop: the same requests and
// answers, each value decoded and passed through its equation into an array,
// with no table, no copies, no alarms.
//
// Repeatable instruction counts come from callgrind; each measured part is
// dumped on its own:
//   valgrind --tool=callgrind --instr-atstart=no build/bench/acquisition_pass_bench
//   callgrind_annotate callgrind.out.<pid>.1   (logger passes)
//   callgrind_annotate callgrind.out.<pid>.2   (reference passes)
// and the totals divided by the passes printed. Run plainly it prints the
// time per pass, and the time of a pass with the debug log written to its
// file, as the board runs at LOG_LEVEL 2. Everything runs below a temporary device root, removed at
// the end.
//
// Usage: acquisition_pass_bench [passes, default 200 (10 under valgrind)]
#include <ftw.h>
#include <sys/stat.h>

#include <cinttypes>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#if __has_include(<valgrind/callgrind.h>)
#include <valgrind/callgrind.h>
#else
#define RUNNING_ON_VALGRIND 0
#define CALLGRIND_START_INSTRUMENTATION
#define CALLGRIND_STOP_INSTRUMENTATION
#define CALLGRIND_ZERO_STATS
#define CALLGRIND_DUMP_STATS_AT(name)
#endif

#include "app/device_info.h"
#include "runtime/checksums.h"
#include "runtime/device_path.h"
#include "runtime/logger.h"
#include "runtime/registers.h"
#include "runtime/timer.h"
#include "tags/modbus_master_access.h"
#include "tags/modbus_plan.h"
#include "tags/modbus_protocol.h"
#include "tags/modbus_reading.h"
#include "tags/modbus_rtu_logger.h"
#include "tags/tag_table.h"
#include "tags/value_bits.h"

namespace {

constexpr int kTags = 1000;
constexpr int kSlaves = 4;
volatile float g_sink = 0;  // keeps the reference's results alive

int RemoveEntry(const char* path, const struct stat*, int, struct FTW*) { return remove(path); }

std::string MakeRoot() {
  char pattern[] = "/tmp/ravix-acquisition-bench-XXXXXX";
  if (mkdtemp(pattern) == nullptr) {
    perror("mkdtemp");
    exit(1);
  }
  std::string path;
  for (const char* part : {"/home", "/root", "/ravix", "/cfg"}) {
    path += part;
    mkdir((std::string(pattern) + path).c_str(), 0755);
  }
  return pattern;
}

// Per slave: INT, UINT, FLOAT and LONG values one after the other, every
// fourth scaled, every third through an equation, every fifth averaged.
TagConfig BenchTag(int position, int32_t* next_register) {
  static const uint8_t kValueTypes[] = {kValueInt, kValueUint, kValueFloat, kValueLong};
  TagConfig config;
  config.id = static_cast<int16_t>(1 + position);
  config.type = kTagModbusRtu;
  config.mbRtu = static_cast<uint8_t>(1 + position % kSlaves);
  config.mbValType = kValueTypes[(position / kSlaves) % 4];
  config.mbReg = next_register[config.mbRtu];
  next_register[config.mbRtu] += IsTwoRegisterValueType(config.mbValType) ? 2 : 1;
  config.isLogEnabled = 1;
  config.logPeriod = 3600;
  config.scalingEnabled = position % 4 == 0;
  config.scaleRawHigh = 1000;
  config.scaleEngHigh = 100;
  config.eqType = position % 3 == 0 ? kEquationLinear : kEquationNone;
  config.paramA = 0.5f;
  config.paramB = 1;
  config.avgMethod = position % 5 == 0 ? kAveragingMean : kAveragingNone;
  config.alarmType = kAlarmModeLevel;
  config.alarmHiOn = 1;
  config.alarmHi = 1e9f;
  config.alarmDeadband = 2;
  return config;
}

// Answers a read at once from memory: register a holds a, coil a is a % 2.
ErrorCode InstantSlave(ModbusTransaction* transaction) {
  uint8_t* answer = transaction->response;
  const uint32_t count = static_cast<uint32_t>(transaction->count);
  const uint32_t first = transaction->request[2] * 256u + transaction->request[3];
  answer[0] = transaction->request[0];
  answer[1] = transaction->request[1];
  answer[2] = static_cast<uint8_t>(2 * count);
  for (uint32_t i = 0; i < count; ++i) {
    answer[3 + 2 * i] = static_cast<uint8_t>((first + i) >> 8);
    answer[4 + 2 * i] = static_cast<uint8_t>(first + i);
  }
  const uint32_t length = 3 + 2 * count;
  const uint16_t crc = ModbusCrc16(answer, length);
  answer[length] = static_cast<uint8_t>(crc);
  answer[length + 1] = static_cast<uint8_t>(crc >> 8);
  return AcceptRtuAnswer(transaction, length + 2);
}

ErrorCode CountRecord(void* context, uint32_t, int32_t, float, float) {
  ++*static_cast<int64_t*>(context);
  return kOk;
}
ErrorCode CountAlarm(void* context, int32_t, uint32_t, float, float) {
  ++*static_cast<int64_t*>(context);
  return kOk;
}
bool AlwaysRunning() { return true; }

__attribute__((noinline)) void LoggerPasses(ModbusRtuLogger* logger, int passes) {
  for (int i = 0; i < passes; ++i) logger->RunPass(nullptr);
}

// The same requests and answers, each value decoded and through its
// equation into an array: the work a pass cannot do without.
__attribute__((noinline)) void ReferencePasses(const ModbusPlan& plan,
                                               const std::vector<TagConfig>& configs,
                                               ModbusTransaction* transaction, int passes) {
  std::vector<float> values(configs.size() + 1);
  for (int pass = 0; pass < passes; ++pass) {
    for (const ModbusPlanItem& item : plan.items) {
      for (const PlannedRead& read : item.reads) {
        PrepareReadTransaction(transaction, item.slave, read.register_kind, read.reference,
                               read.count);
        BuildReadRequest(transaction);
        if (InstantSlave(transaction) != kOk) continue;
        for (int32_t index : read.tags) {
          const PlannedTag& planned = item.tags[static_cast<size_t>(index)];
          const TagConfig& config = configs[planned.id - 1];
          const uint32_t* registers = transaction->values + planned.offset;
          float x = static_cast<float>(static_cast<int16_t>(registers[0]));
          if (IsTwoRegisterValueType(config.mbValType)) {
            const uint32_t joined = CombineRegisters(static_cast<uint16_t>(registers[0]),
                                                     static_cast<uint16_t>(registers[1]), 0);
            x = config.mbValType == kValueFloat ? FloatFromBits(joined)
                                                : static_cast<float>(static_cast<int32_t>(joined));
          }
          values[planned.id] =
              config.eqType == kEquationLinear ? config.paramA * x + config.paramB : x;
        }
      }
    }
  }
  g_sink = values[1];
}

}  // namespace

int main(int argc, char** argv) {
  const int passes = argc > 1 ? atoi(argv[1]) : (RUNNING_ON_VALGRIND ? 10 : 200);
  const std::string root = MakeRoot();
  SetDeviceRoot(root);
  int64_t records = 0;
  {
    TagTable table;
    std::vector<TagConfig> configs;
    int32_t next_register[kSlaves + 1];
    for (int32_t& reg : next_register) reg = 40001;
    for (int position = 0; position < kTags; ++position) {
      configs.push_back(BenchTag(position, next_register));
      if (table.AddTag(&configs.back()) != kOk) {
        fprintf(stderr, "acquisition_pass_bench: tag %d not added\n", position);
        return 1;
      }
    }
    LoggerEnvironment environment;
    environment.tags = &table;
    environment.records = {CountRecord, CountAlarm, &records};
    environment.running = AlwaysRunning;
    ModbusRtuLogger logger(environment, InstantSlave);
    logger.RebuildPlan(kMaxRegistersPerPacket);
    size_t requests = 0;
    for (const ModbusPlanItem& item : logger.Plan().items) requests += item.reads.size();
    ModbusTransaction* scratch = new ModbusTransaction();
    LoggerPasses(&logger, 1);  // warm: every tag has its first value
    ReferencePasses(logger.Plan(), configs, scratch, 1);

    CALLGRIND_START_INSTRUMENTATION;
    CALLGRIND_ZERO_STATS;
    const double logger_start = MonotonicSeconds();
    LoggerPasses(&logger, passes);
    const double logger_seconds = MonotonicSeconds() - logger_start;
    CALLGRIND_DUMP_STATS_AT("logger passes");
    const double reference_start = MonotonicSeconds();
    ReferencePasses(logger.Plan(), configs, scratch, passes);
    const double reference_seconds = MonotonicSeconds() - reference_start;
    CALLGRIND_DUMP_STATS_AT("reference passes");
    CALLGRIND_STOP_INSTRUMENTATION;
    delete scratch;

    // As the board runs at LOG_LEVEL 2: every alarm evaluation writes its
    // debug lines to the log file.
    double logged_seconds = 0;
    const int logged_passes = RUNNING_ON_VALGRIND ? 0 : 3;
    if (logged_passes > 0) {
      const std::string logs = root + "/logs";
      mkdir(logs.c_str(), 0755);
      MainLog().SetLogDirectory(logs.c_str());
      MainLog().SetLevel(Logger::kLevelDebug);
      MainLog().SetFileLogging(1);
      const double logged_start = MonotonicSeconds();
      LoggerPasses(&logger, logged_passes);
      logged_seconds = MonotonicSeconds() - logged_start;
      MainLog().SetFileLogging(0);
    }

    Tag sample;
    table.FindTag(1, &sample);
    printf("Modbus RTU logger pass: %d tags, %d slaves, %zu requests per pass, %d passes\n", kTags,
           kSlaves, requests, passes);
    printf("  logger pass     %10.1f us\n", 1e6 * logger_seconds / passes);
    printf("  bare reference  %10.1f us   (ratio %.1f)\n", 1e6 * reference_seconds / passes,
           logger_seconds / reference_seconds);
    if (logged_passes > 0) {
      printf("  with debug log  %10.1f us\n", 1e6 * logged_seconds / logged_passes);
    }
    printf("  records and alarms written: %" PRId64 "; tag 1 status %d\n", records,
           sample.runtime.status);
    if (RUNNING_ON_VALGRIND) {
      printf("  instructions: the two callgrind dumps' totals divided by %d\n", passes);
    }
  }
  SetDeviceRoot("");
  nftw(root.c_str(), RemoveEntry, 16, FTW_DEPTH | FTW_PHYS);
  return 0;
}
