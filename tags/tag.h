// The tag record: one configured data point and its run-time state.
//
// A Tag has two parts. TagConfig is what the configuration tool writes and
// what the tag file stores; TagRuntime is what the data loggers and alarm
// evaluation keep between readings (never stored, zero at every start). The
// split lets the table copy a new configuration over a tag while keeping its
// reading, and lets a task write its results back without touching the
// configuration.
//
// Tags live in the TagTable (tags/tag_table.h). Code outside the table only
// ever holds copies; a copy carries the table's generation number, which the
// table checks when the copy's run-time part is written back.
//
// Every field is a fixed-size value or a zero-terminated text in a fixed
// buffer, so a Tag is trivially copyable and a copy taken under the table's
// lock is complete and consistent.
#pragma once

#include <cstdint>

constexpr int32_t kTagNameCapacity = 120;
constexpr int32_t kTagUnitsCapacity = 24;
constexpr int32_t kTagRemoteAddressCapacity = 64;
constexpr int32_t kAlarmValueCapacity = 20;
constexpr int32_t kAlarmKindCount = 7;  // alarm kinds 1..7, stored at index kind - 1
constexpr int32_t kContactsPerAlarmKind = 5;
constexpr int32_t kTagReservedBytes = 4;
constexpr int16_t kNotMapped = -1;  // virtAddrOffset of a tag outside the register map
constexpr int32_t kDefaultModbusTcpPort = 502;

// Tag types (TagConfig::type).
enum TagType : uint8_t {
  kTagAnalogInput = 0,       // "AI"
  kTagVrms = 1,              // "VRMS"
  kTagDigitalInput = 2,      // "DI"
  kTagFrequencyCounter = 3,  // "FC"
  kTagDigitalOutput = 4,     // "DO"
  kTagHoldingRegister = 5,   // "HR"
  kTagModbusRtu = 6,         // "MB"
  kTagDaq2543 = 7,           // "DAQ2543"
  kTagPulseCounter = 8,      // "PC"
  kTagDiOpto9 = 9,           // "DI OPTO-9"
  kTagDiOpto8Dc = 10,        // "DI OPTO-8-DC"
  kTagCalculated = 11,       // "CALCULATED"
  kTagMb7389 = 12,           // "MB7389"
  kTagUnnamed13 = 13,        // no name
  kTagModbusTcp = 14,        // "MB TCP"
  kTagDatasnapshot = 15,     // "DS"
};

// Value types of Modbus tags (TagConfig::mbValType).
enum ValueType : uint8_t {
  kValueInt = 0,    // signed 16-bit
  kValueUint = 1,   // unsigned 16-bit
  kValueLong = 2,   // signed 32-bit, two registers
  kValueUlong = 3,  // unsigned 32-bit, two registers
  kValueFloat = 4,  // 32-bit float, two registers
};

// Byte orders of 32-bit values (TagConfig::mbValBo), as CombineRegisters takes them.
enum ByteOrder : uint8_t {
  kByteOrderNs = 0,   // first register high
  kByteOrderBws = 1,  // bytes and registers swapped
  kByteOrderBs = 2,   // bytes swapped within each register
  kByteOrderWs = 3,   // registers swapped
};

// Register kinds (TagConfig::mbType); 4 or more selects six-digit reference notation.
enum RegisterKind : uint8_t {
  kRegisterCoil = 0,           // "DO"
  kRegisterDiscreteInput = 1,  // "DI"
  kRegisterInput = 2,          // "AI"
  kRegisterHolding = 3,        // "HR"
};

// Equations (TagConfig::eqType).
enum EquationType : uint8_t {
  kEquationNone = 0,
  kEquationLinear = 1,   // A x + B
  kEquationPower = 2,    // A x^B
  kEquationCubic = 3,    // A x^3 + B x^2 + C x + D
  kEquationBitMask = 4,  // with paramBitmaskOp
};

// Operators of the bit-mask equation (TagConfig::paramBitmaskOp).
enum BitMaskOperator : uint8_t {
  kBitMaskAnd = 0,
  kBitMaskOr = 1,
  kBitMaskXor = 2,
  kBitMaskNot = 3,  // logical negation
};

// Averaging methods (TagConfig::avgMethod).
enum AveragingMethod : uint8_t {
  kAveragingNone = 0,
  kAveragingMean = 1,  // average of up to 10 readings
  kAveragingMinimum = 2,
  kAveragingMaximum = 3,
};

// Alarm modes (TagConfig::alarmType); any value other than 0, 2 and 3 means level alarms.
enum AlarmMode : uint8_t {
  kAlarmModeNone = 0,
  kAlarmModeLevel = 1,
  kAlarmModeChange = 2,
  kAlarmModeExactValue = 3,
};

// Alarm kinds (pendingAlarm, lastAlarm and alarm records).
enum AlarmKind : uint8_t {
  kAlarmNone = 0,
  kAlarmHighHigh = 1,
  kAlarmHigh = 2,
  kAlarmNormal = 3,
  kAlarmLow = 4,
  kAlarmLowLow = 5,
  kAlarmValueChanged = 6,
  kAlarmExactValue = 7,
};

// Acquisition status (TagRuntime::status).
enum TagStatus : uint8_t {
  kStatusNotRead = 0,
  kStatusLocalReadFailed = 1,
  kStatusValid = 2,
  kStatusNoResponse = 3,
  kStatusCommError = 4,
  kStatusException = 5,
  kStatusIllegalAddress = 6,  // exception 2
  kStatusDeviceFailure = 7,   // exception 4
  kStatusDeviceBusy = 8,      // exception 6
  kStatusGatewayFailed = 9,   // exception 10 or 11
  kStatusConnectFailed = 10,  // Modbus TCP connect, or a LoRa sensor value read
};

// What the configuration tool sets. A default-constructed TagConfig is the
// reset record of a new tag: everything 0 except virtAddrOffset (-1) and
// isPollingEnabled (1). The comment names each field's key in the tag file.
struct TagConfig {
  int16_t id = 0;                       // ID; compared as unsigned 16-bit when searching
  uint8_t type = 0;                     // TYPE (TagType)
  uint8_t isLogEnabled = 0;             // IS_LOG_ENABLED
  uint8_t isVmapEnabled = 0;            // IS_VMAP_ENABLED
  char name[kTagNameCapacity] = {};     // NAME
  char units1[kTagUnitsCapacity] = {};  // UNITS1, units of the raw value
  char units2[kTagUnitsCapacity] = {};  // UNITS2, units of the calculated value
  int32_t addr = 0;                     // ADDR, local register address
  int32_t logPeriod = 0;                // LOG_PERIOD, seconds between data records
  uint8_t eqType = 0;                   // EQ_TYPE (EquationType)
  float paramA = 0;                     // PARAM_A
  float paramB = 0;                     // PARAM_B
  uint8_t mbRtu = 0;                    // MB_RTU, Modbus slave number
  uint8_t mbType = 0;                   // MB_TYPE (RegisterKind)
  int32_t mbReg = 0;            // MB_REG, reference notation (40001 = first holding register)
  uint8_t mbValType = 0;        // MB_VAL_TYPE (ValueType)
  uint8_t mbValBo = 0;          // MB_VAL_BO (ByteOrder)
  uint8_t onLcd = 0;            // ON_LCD
  uint8_t scalingEnabled = 0;   // SCALING_ENABLED
  uint32_t scaleRawLow = 0;     // SCALE_RAW_LOW
  uint32_t scaleRawHigh = 0;    // SCALE_RAW_HIGH
  float scaleEngLow = 0;        // SCALE_ENG_LOW
  float scaleEngHigh = 0;       // SCALE_ENG_HIGH
  uint8_t alarmType = 0;        // ALARM_TYPE (AlarmMode)
  int32_t alarmTimeout = 0;     // ALARM_TIMEOUT, seconds
  float alarmDeadband = 0;      // ALARM_DEADBAND
  float alarmLolo = 0;          // ALARM_LOLO
  float alarmLo = 0;            // ALARM_LO
  float alarmHi = 0;            // ALARM_HI
  float alarmHihi = 0;          // ALARM_HIHI
  uint8_t alarmLoloOn = 0;      // ALARM_LOLO_ON
  uint8_t alarmLoOn = 0;        // ALARM_LO_ON
  uint8_t alarmNormalOn = 0;    // ALARM_NORMAL_ON
  uint8_t alarmHiOn = 0;        // ALARM_HI_ON
  uint8_t alarmHihiOn = 0;      // ALARM_HIHI_ON
  int32_t alarmValueCount = 0;  // ALARM_VALUE_COUNT, 0..20 (the table clamps it)
  int32_t alarmValues[kAlarmValueCapacity] = {};  // ALARM_VALUE_%d
  // ALARM_CONTACT_ID_%d_%d: [kind - 1][contact index]
  uint16_t alarmContactIds[kAlarmKindCount][kContactsPerAlarmKind] = {};
  uint16_t alarmMsgIds[kAlarmKindCount] = {};  // ALARM_MSG_ID_%d: [kind - 1]
  uint8_t isBmapEnabled = 0;                   // IS_BMAP_ENABLED
  int32_t bmAlarms = 0;                        // BM_ALARMS, bit n = alarm on a change of bit n
  uint8_t isResetOnLog = 0;                    // IS_RESET_ON_LOG
  uint8_t avgMethod = 0;                       // AVG_METHOD (AveragingMethod)
  uint8_t reserved[kTagReservedBytes] = {};    // carried by the configuration protocol only
  int16_t virtAddrOffset = kNotMapped;         // VIRT_ADDR_OFFSET
  uint8_t isPollingEnabled = 1;                // IS_POLLING_ENABLED
  int32_t mbTcpRemotePort = 0;                 // MB_TCP_REMOTE_PORT
  char mbTcpRemoteAddr[kTagRemoteAddressCapacity] = {};  // MB_TCP_REMOTE_ADDR
  float paramC = 0;                                      // PARAM_C
  float paramD = 0;                                      // PARAM_D
  int32_t paramBitmaskValue = 0;                         // PARAM_BITMASK_VALUE
  uint8_t paramBitmaskOp = 0;                            // PARAM_BITMASK_OP (BitMaskOperator)
};

// What the tasks keep between readings. Times are monotonic seconds
// (MonotonicSeconds, runtime/timer.h), so a clock step never fires or holds
// back a data record or an alarm time-out.
struct TagRuntime {
  double lastLogTime = 0;  // last data record; also set when the tag is added or updated
  double levelSince = 0;   // when pendingAlarm took its current value
  uint32_t rawValue = 0;   // signed, unsigned or float bits, by the tag's type and value type
  float calcValue = 0;
  float prevValue = 0;       // for change and exact-value alarms
  uint32_t prevBits = 0;     // for bit alarms
  uint8_t pendingAlarm = 0;  // AlarmKind observed but not yet generated
  uint8_t lastAlarm = 0;     // AlarmKind last generated
  uint8_t prevValid = 0;     // 1 = prevValue / prevBits hold a value
  uint8_t status = 0;        // TagStatus
  // The averaging state is kept in double, so a sum of ten 32-bit readings
  // and a minimum or maximum of them stay exact.
  double avgSum = 0;
  uint16_t avgCount = 0;  // readings since the last data record (min/max: 1 once one was taken)
  double minMaxValue = 0;
};

struct Tag {
  TagConfig config;
  TagRuntime runtime;
  // Set by the table whenever the run-time part starts afresh (a new tag, or
  // a changed identity). Leave it as copied: TagTable::StoreRuntime refuses a
  // write-back whose generation no longer matches.
  uint32_t generation = 0;
};

// Texts of the web portal's tag and alarm lists; "" for values without a name.
const char* TagTypeName(uint32_t type);
const char* AlarmKindName(uint32_t kind);
const char* ValueTypeName(uint32_t value_type);
const char* ByteOrderName(uint32_t byte_order);
const char* RegisterKindName(uint32_t register_kind);

// Types read by the Modbus loggers; their identity is (slave, register)
// rather than the local address.
inline bool IsModbusTagType(uint32_t type) {
  return type == kTagModbusRtu || type == kTagModbusTcp;
}
// Value types that take two registers.
inline bool IsTwoRegisterValueType(uint32_t value_type) {
  return value_type == kValueLong || value_type == kValueUlong || value_type == kValueFloat;
}
