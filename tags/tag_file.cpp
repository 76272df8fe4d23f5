/*
 * Converts one tag's configuration to and from KEY = value text. Both directions walk the same key
 * list, VisitTagKeys, and the type of each field picks how its value is printed or parsed. Saving
 * builds the whole text in memory and then replaces the file in one step. Loading collects the
 * lines into one slot per key, assigns the filled slots in list order, and then upgrades old
 * versions and clamps the alarm value count. The only state kept between calls is the key map,
 * which is built once and then only read.
 */
#include "tags/tag_file.h"

#include <cerrno>
#include <cstdio>
#include <unordered_map>
#include <vector>

#include "app/key_value_file.h"
#include "runtime/atomic_file.h"
#include "runtime/device_path.h"
#include "runtime/logger.h"
#include "tags/float_text.h"

namespace {

constexpr const char kTagFileFormat[] = "/home/root/ravix/cfg/tag%d_info.txt";

// Every stored key with its field, in the order the file lists them. Both
// the writer and the reader walk this one list, so a key can never be
// written under one name and read under another.
template <typename Config, typename Visit>
void VisitTagKeys(Config& c, Visit&& visit) {
  // Overload resolution on the field type selects the conversion, so changing a type in TagConfig
  // also changes how that key is stored. The walk must visit the same keys in the same order every
  // time, because ApplyKeyLines matches fields to values by counting visits.
  visit("ID", c.id);
  visit("TYPE", c.type);
  visit("IS_POLLING_ENABLED", c.isPollingEnabled);
  visit("IS_LOG_ENABLED", c.isLogEnabled);
  visit("IS_VMAP_ENABLED", c.isVmapEnabled);
  visit("NAME", c.name);
  visit("UNITS1", c.units1);
  visit("UNITS2", c.units2);
  visit("ADDR", c.addr);
  visit("VIRT_ADDR_OFFSET", c.virtAddrOffset);
  visit("LOG_PERIOD", c.logPeriod);
  visit("EQ_TYPE", c.eqType);
  visit("PARAM_A", c.paramA);
  visit("PARAM_B", c.paramB);
  visit("PARAM_C", c.paramC);
  visit("PARAM_D", c.paramD);
  visit("PARAM_BITMASK_VALUE", c.paramBitmaskValue);
  visit("PARAM_BITMASK_OP", c.paramBitmaskOp);
  visit("MB_RTU", c.mbRtu);
  visit("MB_TYPE", c.mbType);
  visit("MB_REG", c.mbReg);
  visit("MB_VAL_TYPE", c.mbValType);
  visit("MB_VAL_BO", c.mbValBo);
  visit("MB_TCP_REMOTE_PORT", c.mbTcpRemotePort);
  visit("MB_TCP_REMOTE_ADDR", c.mbTcpRemoteAddr);
  visit("ON_LCD", c.onLcd);
  visit("IS_BMAP_ENABLED", c.isBmapEnabled);
  visit("BM_ALARMS", c.bmAlarms);
  visit("IS_RESET_ON_LOG", c.isResetOnLog);
  visit("AVG_METHOD", c.avgMethod);
  visit("ALARM_TYPE", c.alarmType);
  visit("ALARM_TIMEOUT", c.alarmTimeout);
  visit("ALARM_DEADBAND", c.alarmDeadband);
  visit("ALARM_LOLO", c.alarmLolo);
  visit("ALARM_LO", c.alarmLo);
  visit("ALARM_HI", c.alarmHi);
  visit("ALARM_HIHI", c.alarmHihi);
  visit("ALARM_LOLO_ON", c.alarmLoloOn);
  visit("ALARM_LO_ON", c.alarmLoOn);
  visit("ALARM_NORMAL_ON", c.alarmNormalOn);
  visit("ALARM_HI_ON", c.alarmHiOn);
  visit("ALARM_HIHI_ON", c.alarmHihiOn);
  visit("ALARM_VALUE_COUNT", c.alarmValueCount);
  // One buffer serves all the numbered keys, so a key pointer is valid only during its visit call.
  // A visitor that keeps the key has to copy it, as the map of std::string in KeyOrdinals does.
  char key[32];
  for (int i = 0; i < kAlarmValueCapacity; ++i) {
    snprintf(key, sizeof(key), "ALARM_VALUE_%d", i);
    visit(key, c.alarmValues[i]);
  }
  for (int kind = 0; kind < kAlarmKindCount; ++kind) {
    snprintf(key, sizeof(key), "ALARM_MSG_ID_%d", kind);
    visit(key, c.alarmMsgIds[kind]);
  }
  // The alarm kind comes first in the key: kind 1, contact 2 is stored as ALARM_CONTACT_ID_1_2.
  for (int kind = 0; kind < kAlarmKindCount; ++kind) {
    for (int contact = 0; contact < kContactsPerAlarmKind; ++contact) {
      snprintf(key, sizeof(key), "ALARM_CONTACT_ID_%d_%d", kind, contact);
      visit(key, c.alarmContactIds[kind][contact]);
    }
  }
  // Added after version 15; older files simply lack them.
  visit("SCALING_ENABLED", c.scalingEnabled);
  visit("SCALE_RAW_LOW", c.scaleRawLow);
  visit("SCALE_RAW_HIGH", c.scaleRawHigh);
  visit("SCALE_ENG_LOW", c.scaleEngLow);
  visit("SCALE_ENG_HIGH", c.scaleEngHigh);
}

// --- writing

struct KeyWriter {
  // Not owned. Being a pointer, it lets the const call operators append to the caller's string,
  // which must outlive the walk.
  std::string* text;

  void operator()(const char* key, uint8_t value) const { AppendLine(text, "%s = %d", key, value); }
  void operator()(const char* key, int16_t value) const { AppendLine(text, "%s = %d", key, value); }
  void operator()(const char* key, uint16_t value) const {
    AppendLine(text, "%s = %d", key, value);
  }
  void operator()(const char* key, int32_t value) const {
    AppendLine(text, "%s = %d", key, static_cast<int>(value));
  }
  // Needs %u: with %d, a value above 2147483647 would be written as a negative number.
  void operator()(const char* key, uint32_t value) const {
    AppendLine(text, "%s = %u", key, static_cast<unsigned>(value));
  }
  void operator()(const char* key, float value) const {
    char number[kStoredFloatBufferSize];
    AppendLine(text, "%s = %s", key, FormatStoredFloat(value, number, sizeof(number)));
  }
  // The precision N - 1 stops the read inside the array even when the text has no terminator, so a
  // 16-byte field yields at most 15 characters.
  template <size_t N>
  void operator()(const char* key, const char (&value)[N]) const {
    AppendLine(text, "%s = %.*s", key, static_cast<int>(N - 1), value);
  }
};

// --- reading

void Assign(uint8_t* field, const std::string& value) {
  *field = static_cast<uint8_t>(ValueAsInt(value));
}
void Assign(int16_t* field, const std::string& value) {
  *field = static_cast<int16_t>(ValueAsInt(value));
}
// The cast reduces the number modulo 65536, so a line holding -1 loads as 65535.
void Assign(uint16_t* field, const std::string& value) {
  *field = static_cast<uint16_t>(ValueAsInt(value));
}
void Assign(int32_t* field, const std::string& value) { *field = ValueAsInt(value); }
void Assign(uint32_t* field, const std::string& value) { *field = ValueAsUnsigned(value); }
void Assign(float* field, const std::string& value) { *field = ParseStoredFloat(value); }
template <size_t N>
void Assign(char (*field)[N], const std::string& value) {
  CopyToField(*field, N, value);
}

// Changes only the ASCII letters a to z and does not depend on the locale. The keys in
// VisitTagKeys must therefore be upper case themselves, or no line would ever match them.
std::string UpperCase(const std::string& text) {
  std::string upper = text;
  for (char& c : upper) {
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  }
  return upper;
}

// Key name (upper case) -> its place in VisitTagKeys, built once.
const std::unordered_map<std::string, size_t>& KeyOrdinals() {
  // A function-local static is initialised exactly once even when several threads load tags at the
  // same time.
  static const std::unordered_map<std::string, size_t> ordinals = [] {
    std::unordered_map<std::string, size_t> map;
    TagConfig dummy;
    // The map size before the insertion is the key's ordinal: the first key gets 0, the second 1.
    // This holds only while all keys differ; a repeated key would not grow the map, and every
    // later ordinal would lag behind the visit count in ApplyKeyLines.
    VisitTagKeys(dummy, [&map](const char* key, auto&) { map.emplace(key, map.size()); });
    return map;
  }();
  return ordinals;
}

// Applies the file's lines to config; returns the file's VERSION (1 when absent).
int32_t ApplyKeyLines(const std::vector<KeyValueLine>& lines, TagConfig* config) {
  const auto& ordinals = KeyOrdinals();
  // Points into lines, which must stay unchanged until the fields are assigned. A null slot marks
  // a key the file does not have.
  std::vector<const std::string*> values(ordinals.size(), nullptr);
  int32_t version = 1;
  for (const KeyValueLine& line : lines) {
    const std::string key = UpperCase(line.key);
    // VERSION is not a configuration field and so has no ordinal. It may stand anywhere in the
    // file, since the upgrade runs only after all lines are applied.
    if (key == "VERSION") {
      version = ValueAsInt(line.value);
      continue;
    }
    const auto found = ordinals.find(key);
    if (found != ordinals.end()) values[found->second] = &line.value;  // later lines win
  }
  size_t ordinal = 0;
  VisitTagKeys(*config, [&](const char*, auto& field) {
    // A key absent from the file leaves the field at the value it had before the call.
    if (values[ordinal] != nullptr) Assign(&field, *values[ordinal]);
    ++ordinal;
  });
  return version;
}

// The steps accumulate: a version 1 file passes through both, a version 11 file only through the
// second, a version 12 file through neither. They overwrite whatever the file's own lines gave
// these fields, so they must run after ApplyKeyLines.
void UpgradeFromVersion(int32_t version, TagConfig* config) {
  if (version <= 1) {
    LogDebug("Upgrade Tag [%s] from version #%d", config->name, version);
    config->isPollingEnabled = 1;
  }
  if (version <= 11) {
    LogDebug("Upgrade Tag [%s] from version #%d", config->name, version);
    config->mbTcpRemotePort = kDefaultModbusTcpPort;
    config->mbTcpRemoteAddr[0] = '\0';
  }
}

// The count comes from the file unchecked; the clamp keeps it within the length of alarmValues for
// code that loops up to it.
void ClampAlarmValueCount(TagConfig* config) {
  if (config->alarmValueCount < 0) config->alarmValueCount = 0;
  if (config->alarmValueCount > kAlarmValueCapacity) config->alarmValueCount = kAlarmValueCapacity;
}

}  // namespace

std::string TagFilePath(int32_t position) {
  // The format needs at most 45 bytes, counting an 11-character number and the terminator.
  char path[64];
  snprintf(path, sizeof(path), kTagFileFormat, static_cast<int>(position));
  return MapDevicePath(path);
}

ErrorCode LoadTagFile(int32_t position, Tag* record) {
  *record = Tag{};
  const std::string path = TagFilePath(position);
  std::vector<KeyValueLine> lines;
  if (ReadKeyValueFile(path, &lines) != kOk) {
    // errno is examined before any other call can overwrite it. A missing file is how ReadTagFiles
    // normally finds the end of the table, so it is not logged as an error.
    if (errno == ENOENT) return kErrFileMissing;
    LogError("Failed to open tag information file [%s]. errno = %d", path.c_str(), errno);
    return kErrCannotOpen;
  }
  LogDebug("Loading [%s]", path.c_str());
  const int32_t version = ApplyKeyLines(lines, &record->config);
  UpgradeFromVersion(version, &record->config);
  ClampAlarmValueCount(&record->config);
  return kOk;
}

std::string FormatTagFile(const TagConfig& config) {
  std::string text;
  text.reserve(3072);
  // Always the current version, whatever version the configuration was loaded from, so a saved
  // file is not upgraded again on the next load.
  AppendLine(&text, "VERSION = %d", static_cast<int>(kTagFileVersion));
  VisitTagKeys(config, KeyWriter{&text});
  return text;
}

ErrorCode SaveTagFile(int32_t position, const TagConfig& config) {
  const std::string path = TagFilePath(position);
  LogDebug("Save tag at position %d.", static_cast<int>(position));
  LogDebug("Save tag to [%s]", path.c_str());
  LogDebug("Save tag 02");
  const std::string text = FormatTagFile(config);
  LogDebug("Save tag 03");
  if (SaveFileAtomically(path, text) != kOk) {
    LogError("Failed to open tag information file [%s]. errno = %d", path.c_str(), errno);
    return kErrCannotOpen;
  }
  LogDebug("Save tag 04");
  return kOk;
}
