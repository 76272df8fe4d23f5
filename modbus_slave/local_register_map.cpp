/*
 * Routes a register address to the source of its value. Read tests the three address ranges first
 * and leaves every other address to the switch in ReadSingleRegister; Write has a much shorter
 * list of targets. Values wider than 16 bits are cut into halves, and for float expressions and
 * tags the even read leaves the full value in a thread-local word for the odd read to finish. The
 * push period works the other way round: its high word is parked in an atomic until the low word
 * arrives and triggers the save.
 */
#include "modbus_slave/local_register_map.h"

#include <algorithm>
#include <cstdlib>
#include <ctime>

#include "app/device_config.h"
#include "app/modem_state.h"
#include "app/statistics.h"
#include "app/uptime.h"
#include "runtime/board.h"
#include "runtime/device_path.h"
#include "runtime/file_ops.h"
#include "runtime/logger.h"
#include "tags/tag_table.h"
#include "tags/user_register_table.h"
#include "tags/value_bits.h"

namespace {

constexpr int32_t kFirstGeneralPurpose = 41000;
constexpr int32_t kLastGeneralPurpose = kFirstGeneralPurpose + kGeneralPurposeRegisterCount - 1;
constexpr int32_t kFirstIntegerExpression = 45000;
constexpr int32_t kLastIntegerExpression = 45099;
constexpr int32_t kFirstFloatExpression = 45100;
constexpr int32_t kLastFloatExpression = 45199;
constexpr int32_t kFirstTagValue = 46000;
constexpr int32_t kLastTagValue = 51999;

constexpr int32_t kDigitalOutput = 1;
constexpr int32_t kControlRegister = 40002;
constexpr int32_t kPushPeriodHigh = 40147;
constexpr int32_t kPushPeriodLow = 40148;
constexpr uint32_t kSoftwareVersionNumber = 233;
constexpr uint32_t kConstantAt40001 = 9;  // fixed, read by clients to recognise the device

constexpr char kDigitalOutputFile[] = "/sys/class/gpio/gpio56/value";
constexpr char kAnalogInputFile[] = "/sys/bus/iio/devices/iio:device0/in_voltage19_input";
constexpr size_t kBoardLineCapacity = 64;

// The 32-bit value whose halves the last even and odd reads serve, per caller.
thread_local uint32_t last_expression_value = 0;
// Kept apart from the expression value, so that reading a tag between the two halves of an
// expression leaves the second half intact.
thread_local uint32_t last_tag_value = 0;

uint32_t LowWord(uint32_t value) { return value & 0xFFFFu; }
uint32_t HighWord(uint32_t value) { return value >> 16; }
bool IsEven(int32_t address) { return address % 2 == 0; }

// 1 when the first character of the GPIO value file is `active`.
ErrorCode ReadGpio(const char* board_path, char active, uint32_t* value) {
  char line[kBoardLineCapacity];
  if (ReadFirstLine(MapDevicePath(board_path), line, sizeof(line)) != 0) {
    return kErrBoardFileUnreadable;
  }
  *value = line[0] == active ? 1 : 0;
  return kOk;
}

ErrorCode ReadSupplyVoltageRegister(uint32_t* value) {
  const int32_t millivolts = ReadSupplyVoltage();
  // Zero and negative results are reported as no value, so a client never sees them as a voltage.
  if (millivolts < 1) return kErrRegisterNoValue;
  *value = LowWord(static_cast<uint32_t>(millivolts));
  return kOk;
}

// The input's raw reading scaled to the register's unit, in single precision
// as the input is specified.
ErrorCode ReadAnalogInput(uint32_t* value) {
  char line[kBoardLineCapacity];
  if (ReadFirstLine(MapDevicePath(kAnalogInputFile), line, sizeof(line)) != 0) {
    return kErrBoardFileUnreadable;
  }
  const float reading = static_cast<float>(strtol(line, nullptr, 10));
  // A raw reading of 2000 gives about 11.76, which the register serves as 11. Results too large
  // for 16 bits are held at 65535 instead of wrapping.
  const float scaled = reading / 0.17f / 1000.0f;
  *value = std::min<uint32_t>(TruncateToUint32(scaled), 0xFFFFu);
  return kOk;
}

// One field of the local time, read afresh for every register.
uint32_t LocalTimeField(int32_t address) {
  const time_t now = time(nullptr);
  struct tm local;
  localtime_r(&now, &local);
  switch (address) {
    // struct tm counts years from 1900 and months from 0, hence the two additions.
    case 40101: return static_cast<uint32_t>(local.tm_year + 1900);
    case 40102: return static_cast<uint32_t>(local.tm_mon + 1);
    case 40103: return static_cast<uint32_t>(local.tm_mday);
    case 40104: return static_cast<uint32_t>(local.tm_hour);
    case 40105: return static_cast<uint32_t>(local.tm_min);
    // Serves 40106, the one remaining address that ReadSingleRegister passes here.
    default: return static_cast<uint32_t>(local.tm_sec);
  }
}

// Both halves of the period are cut from this value, so a period of 86400 s reads as 1 in 40147
// and 20864 in 40148.
uint32_t PushPeriod() {
  return static_cast<uint32_t>(GetDeviceConfig().GetPushSettings().period_s);
}

}  // namespace

LocalRegisterMap::LocalRegisterMap(const TagTable& tags, const UserRegisterTable& user_registers)
    : tags_(tags), user_registers_(user_registers) {}

ErrorCode LocalRegisterMap::ReadUserRegister(int32_t address, uint32_t* value) const {
  // An integer expression fills a single register, so only its low 16 bits are served: 70000 reads
  // as 4464 and -1 as 65535.
  if (address <= kLastIntegerExpression) {
    int32_t result = 0;
    if (user_registers_.EvaluateIntegerExpression(address, &result, tags_) != kOk) {
      return kErrRegisterNoValue;
    }
    *value = LowWord(static_cast<uint32_t>(result));
    return kOk;
  }
  // Only the even address evaluates the expression. The odd one returns the high half of what this
  // thread evaluated last, or 0 if it has evaluated nothing yet. For 1.0, whose bits are
  // 0x3F800000, the even register reads 0 and the odd one 0x3F80.
  if (IsEven(address)) {
    float result = 0;
    if (user_registers_.EvaluateFloatExpression(address, &result, tags_) != kOk) {
      return kErrRegisterNoValue;
    }
    last_expression_value = BitsFromFloat(result);
    *value = LowWord(last_expression_value);
    return kOk;
  }
  *value = HighWord(last_expression_value);
  return kOk;
}

ErrorCode LocalRegisterMap::ReadTagValue(int32_t address, uint32_t* value) const {
  // Two registers share one tag: 46000 and 46001 give offset 0, 46002 gives 1, and 51999 gives
  // 2999.
  const int32_t offset = (address - kFirstTagValue) / 2;
  LogDebug("Search for tag with Virtual Address Offset: %d", static_cast<int>(offset));
  Tag tag;
  if (!tags_.FindTagByVirtualOffset(static_cast<uint16_t>(offset), &tag)) {
    LogDebug("Tag Not Found. Exit");
    return kErrRegisterNoValue;
  }
  // The tag is looked up for the odd address too, so an address without a tag fails in either
  // half. A tag that exists but whose status is not valid reads as 0 without an error.
  if (IsEven(address)) {
    last_tag_value = tag.runtime.status == kStatusValid ? BitsFromFloat(tag.runtime.calcValue) : 0;
    *value = LowWord(last_tag_value);
  } else {
    *value = HighWord(last_tag_value);
  }
  return kOk;
}

ErrorCode LocalRegisterMap::ReadSingleRegister(int32_t address, uint32_t* value) const {
  const Statistics& statistics = GetStatistics();
  switch (address) {
    case kDigitalOutput: return ReadGpio(kDigitalOutputFile, '1', value);
    // These three inputs are active low: a '0' in the file reads as 1. Input 10004 and the digital
    // output are active high.
    case 10001: return ReadGpio("/sys/class/gpio/gpio2/value", '0', value);
    case 10002: return ReadGpio("/sys/class/gpio/gpio21/value", '0', value);
    case 10003: return ReadGpio("/sys/class/gpio/gpio22/value", '0', value);
    case 10004: return ReadGpio("/sys/class/gpio/gpio7/value", '1', value);
    case 30003: return ReadSupplyVoltageRegister(value);
    case 30004: return ReadAnalogInput(value);
    case 40001: *value = kConstantAt40001; return kOk;
    case 40003: *value = 0; return kOk;
    case 40100: *value = GetDeviceConfig().GetDeviceInfo().rtu_address; return kOk;
    case 40101:
    case 40102:
    case 40103:
    case 40104:
    case 40105:
    case 40106: *value = LocalTimeField(address); return kOk;
    // The uptime is served low word first, whereas the push period at 40147 has its high word
    // first.
    case 40109: *value = LowWord(GetUptime()); return kOk;
    case 40110: *value = HighWord(GetUptime()); return kOk;
    case 40112: *value = kSoftwareVersionNumber; return kOk;
    case 40115: *value = LowWord(statistics.failed_requests.load()); return kOk;
    case 40116: *value = LowWord(statistics.exception_responses.load()); return kOk;
    // The cast keeps the low 16 bits in two's complement, so a value of -70 would read as 65466.
    case 40134: *value = LowWord(static_cast<uint32_t>(GetModemState().rssi)); return kOk;
    case 40136: *value = LowWord(static_cast<uint32_t>(GetModemState().sim_status)); return kOk;
    case 40138:
      *value = LowWord(static_cast<uint32_t>(GetModemState().registration_status));
      return kOk;
    case kPushPeriodHigh: *value = HighWord(PushPeriod()); return kOk;
    case kPushPeriodLow: *value = LowWord(PushPeriod()); return kOk;
    default:
      LogDebug("MBM: ERROR: Bad Register Addres (READ): %d", static_cast<int>(address));
      return kErrRegisterNotMapped;
  }
}

// Clears the value first, and the helpers assign it only on success, which is how a failure leaves
// 0. The three ranges do not overlap, so the order of the tests does not matter.
ErrorCode LocalRegisterMap::Read(int32_t address, uint32_t* value) {
  *value = 0;
  if (address >= kFirstGeneralPurpose && address <= kLastGeneralPurpose) {
    *value = general_purpose_[address - kFirstGeneralPurpose].load();
    return kOk;
  }
  if (address >= kFirstIntegerExpression && address <= kLastFloatExpression) {
    return ReadUserRegister(address, value);
  }
  if (address >= kFirstTagValue && address <= kLastTagValue) return ReadTagValue(address, value);
  return ReadSingleRegister(address, value);
}

ErrorCode LocalRegisterMap::WritePushPeriodLow(uint32_t value) {
  // fetch_or returns the word as it was before the change, so the low half is merged in again to
  // get the combined period. With 1 written to 40147 and then 20864 here, 65536 | 20864 makes
  // 86400 s.
  const uint32_t pending = pending_push_period_.fetch_or(LowWord(value)) | LowWord(value);
  // The push settings never take a period below their minimum, whoever sets it.
  const int32_t period =
      static_cast<int32_t>(std::clamp<uint32_t>(pending, kMinPushPeriodS, INT32_MAX));
  // Period and offset change inside one update, so a new period starts with offset 0.
  GetDeviceConfig().UpdatePushSettings([period](PushSettings* settings) {
    settings->period_s = period;
    settings->offset_s = 0;
  });
  // The save is given only an id, so the update has to come first for the new period to be
  // written. Any save error is reported as the one register error.
  return SaveConfigById(kConfigIdPush) == kOk ? kOk : kRegisterSaveFailed;
}

ErrorCode LocalRegisterMap::Write(int32_t address, uint32_t value) {
  if (address >= kFirstGeneralPurpose && address <= kLastGeneralPurpose) {
    general_purpose_[address - kFirstGeneralPurpose].store(value);
    return kOk;
  }
  switch (address) {
    case kDigitalOutput:
      return WriteTextFile(MapDevicePath(kDigitalOutputFile), value != 0 ? "1" : "0") == 0
                 ? kOk
                 : kErrBoardFileUnreadable;
    case kControlRegister: {
      // Loaded once, so that the null test and the call use the same pointer even if the handler
      // is replaced meanwhile. Without a handler the value is dropped and the write still
      // succeeds.
      const ControlRegisterHandler handler = control_handler_.load();
      if (handler != nullptr) handler(value);
      return kOk;
    }
    // Replaces the whole pending word, which clears the low half before 40148 fills it. The push
    // settings stay unchanged until then.
    case kPushPeriodHigh: pending_push_period_.store(LowWord(value) << 16); return kOk;
    case kPushPeriodLow: return WritePushPeriodLow(value);
    default: return kErrRegisterNotMapped;
  }
}

// Built on the first call. Its control handler starts as null and has to be set separately.
LocalRegisterMap& GetLocalRegisterMap() {
  static LocalRegisterMap map(GetTagTable(), GetUserRegisterTable());
  return map;
}

ErrorCode ReadLocalRegister(int32_t address, uint32_t* value) {
  return GetLocalRegisterMap().Read(address, value);
}

ErrorCode WriteLocalRegister(int32_t address, uint32_t value) {
  return GetLocalRegisterMap().Write(address, value);
}
