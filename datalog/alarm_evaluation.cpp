/*
 * Turns a tag's current value into alarm records, remembering between calls what was seen and
 * reported in the tag's run-time part. EvaluateAlarms chooses by alarmType: changed bits, a
 * changed value, a listed exact value, or else the bands, where LevelOf finds the level and
 * SetAlarmLevel reports it. Except for bit alarms, a new condition is first noted in pendingAlarm
 * with its start in levelSince, and is written through the TagRecordWriter once the time-out has
 * passed. No timer runs here, so a time-out is noticed at the next call. The last reported level
 * feeds back into the band tests, which is how the dead band works.
 */
#include "datalog/alarm_evaluation.h"

#include <cmath>

#include "runtime/logger.h"
#include "tags/calculated_value.h"
#include "tags/value_bits.h"

namespace {

// Serves as the bound on a side that has no limit, so the comparisons need no extra case. An
// infinite value still falls outside it.
constexpr float kFloatMax = 3.4028235e38f;
constexpr int kBitAlarmBits = 16;
// Calculated values closer than this count as unchanged.
constexpr float kChangeThreshold = 0.0001f;

// How the value would have to move from the last reported level to reach the band under test;
// kSame means it is already there.
enum Direction { kSame, kUp, kDown };

void LogDirection(Direction direction) {
  switch (direction) {
    case kSame: LogDebug("ALARM: --- SAME LEVEL ---"); break;
    case kUp: LogDebug("ALARM: --- UP ---"); break;
    case kDown: LogDebug("ALARM: --- DOWN ---"); break;
  }
}

// The fraction is dropped before the sign: -2.7 gives 2 and 0.9 gives 0. NaN becomes 0, since a
// NaN in the bounds would make every comparison with them false.
float DeadBand(const TagConfig& config) {
  const float whole = std::trunc(config.alarmDeadband);
  return std::isnan(whole) ? 0.0f : std::fabs(whole);
}

// The bounds of a middle band: entering it from below (up) or from above
// (down) needs the value past the limit by the dead band.
struct Band {
  // The suffix names the direction of travel, so each limit appears twice, once shifted up and
  // once shifted down by the dead band.
  float bottom_up;
  float top_up;
  float bottom_down;
  float top_down;
};

// The bounds are logged only when the log takes debug lines: a check of the
// level once instead of a call per line, on every reading of every tag.
void LogBand(const char* title, const Band& band) {
  if (!MainLog().WouldWrite(Logger::kLevelDebug)) return;
  LogDebug("%s", title);
  LogDebug("ALARM: Bottom Up : %.2f", band.bottom_up);
  LogDebug("ALARM: Top Up    : %.2f", band.top_up);
  LogDebug("ALARM: Bottom Dn : %.2f", band.bottom_down);
  LogDebug("ALARM: Top Dn    : %.2f", band.top_down);
}

void LogLimit(const char* title, float limit, float d) {
  if (!MainLog().WouldWrite(Logger::kLevelDebug)) return;
  LogDebug("%s", title);
  LogDebug("ALARM: Bottom    : %.2f", limit - d);
  LogDebug("ALARM: Top       : %.2f", limit + d);
}

// Staying uses the widest bounds, entering a narrower range. With limits 20 and 80 and dead band
// 2, a value stays from 18 to 82, enters from below above 22 and up to 82, and enters from above
// from 18 to under 78. A NaN value holds in no band.
bool HoldsInBand(const Band& band, Direction direction, float a) {
  LogDirection(direction);
  switch (direction) {
    case kSame: return band.bottom_down <= a && a <= band.top_up;
    case kUp: return band.bottom_up < a && a <= band.top_up;
    default: return band.bottom_down <= a && a < band.top_down;
  }
}

// Limits 20 and 80 with d = 2 give bottom_up 22, bottom_down 18, top_up 82 and top_down 78. A
// missing limit leaves its side open, and its number is not used.
Band BandBetween(bool has_lower, float lower, bool has_upper, float upper, float d) {
  Band band;
  band.bottom_up = has_lower ? lower + d : -kFloatMax;
  band.bottom_down = has_lower ? lower - d : -kFloatMax;
  band.top_up = has_upper ? upper + d : kFloatMax;
  band.top_down = has_upper ? upper - d : kFloatMax;
  return band;
}

// This band has no lower end, so a single limit is enough. With limit 10 and dead band 2, the
// level is entered below 8 and kept up to and including 12.
bool LoloHolds(const TagConfig& config, uint8_t last, float a, float d) {
  LogLimit("ALARM: Checking LOLO ...", config.alarmLolo, d);
  if (last == kAlarmLowLow) {
    LogDirection(kSame);
    return a <= config.alarmLolo + d;
  }
  LogDirection(kDown);
  return a < config.alarmLolo - d;
}

// LevelOf calls this with LO enabled, so the upper limit always exists, while the lower one
// depends on LOLO. A last level other than LO or LOLO, including none, counts as coming from
// above.
bool LoHolds(const TagConfig& config, uint8_t last, float a, float d) {
  const Band band = BandBetween(config.alarmLoloOn != 0, config.alarmLolo, true, config.alarmLo, d);
  LogBand("ALARM: Checking LO ...", band);
  const Direction direction = last == kAlarmLow ? kSame : last == kAlarmLowLow ? kUp : kDown;
  return HoldsInBand(band, direction, a);
}

// Each side uses the nearest enabled limit: LO, or LOLO when LO is off, and likewise HI before
// HIHI. With both off, that side is open.
bool NormalHolds(const TagConfig& config, uint8_t last, float a, float d) {
  const bool has_lower = config.alarmLoOn != 0 || config.alarmLoloOn != 0;
  const float lower = config.alarmLoOn != 0 ? config.alarmLo : config.alarmLolo;
  const bool has_upper = config.alarmHiOn != 0 || config.alarmHihiOn != 0;
  const float upper = config.alarmHiOn != 0 ? config.alarmHi : config.alarmHihi;
  const Band band = BandBetween(has_lower, lower, has_upper, upper, d);
  LogBand("ALARM: Checking NORMAL ...", band);
  Direction direction = kDown;
  // A tag with no reported level yet is treated as already normal, so its first value gets the
  // wide bounds.
  if (last == kAlarmNormal || last == kAlarmNone) {
    direction = kSame;
  } else if (last == kAlarmLow || last == kAlarmLowLow) {
    direction = kUp;
  }
  return HoldsInBand(band, direction, a);
}

// The mirror of LoHolds: the lower limit always exists, and a last level other than HI or HIHI
// counts as coming from below.
bool HiHolds(const TagConfig& config, uint8_t last, float a, float d) {
  const Band band = BandBetween(true, config.alarmHi, config.alarmHihiOn != 0, config.alarmHihi, d);
  LogBand("ALARM: Checking HI ...", band);
  const Direction direction = last == kAlarmHigh ? kSame : last == kAlarmHighHigh ? kDown : kUp;
  return HoldsInBand(band, direction, a);
}

// The mirror of LoloHolds, open at the top: with limit 100 and dead band 2, it is entered above
// 102 and kept down to and including 98.
bool HihiHolds(const TagConfig& config, uint8_t last, float a, float d) {
  LogLimit("ALARM: Checking HIHI ...", config.alarmHihi, d);
  if (last == kAlarmHighHigh) {
    LogDirection(kSame);
    return a >= config.alarmHihi - d;
  }
  LogDirection(kUp);
  return a > config.alarmHihi + d;
}

// The first enabled band, in the order LOLO, LO, NORMAL, HI, HIHI, that holds
// the value; 0 when none does.
uint32_t LevelOf(const TagConfig& config, uint8_t last, float a) {
  using Test = bool (*)(const TagConfig&, uint8_t, float, float);
  struct BandTest {
    uint8_t on;
    const char* disabled_line;
    Test holds;
    uint32_t level;
  };
  const BandTest tests[] = {
      {config.alarmLoloOn, "ALARM: LOLO Disabled", LoloHolds, kAlarmLowLow},
      {config.alarmLoOn, "ALARM: LO Disabled", LoHolds, kAlarmLow},
      {config.alarmNormalOn, "ALARM: NORMAL Disabled", NormalHolds, kAlarmNormal},
      {config.alarmHiOn, "ALARM: HI Disabled", HiHolds, kAlarmHigh},
      {config.alarmHihiOn, "ALARM: HIHI Disabled", HihiHolds, kAlarmHighHigh},
  };
  const float d = DeadBand(config);
  for (const BandTest& test : tests) {
    if (test.on == 0) {
      LogDebug("%s", test.disabled_line);
    } else if (test.holds(config, last, a, d)) {
      return test.level;
    }
  }
  // Reached when the value lies in a disabled band. With HIHI alone enabled at 100, a value of 50
  // gives none, which SetAlarmLevel takes as a reset, so the next crossing is reported again.
  return kAlarmNone;
}

// Whether a condition observed since levelSince is still within its time-out.
bool StillWithinTimeout(const Tag& tag, double now) {
  const int32_t timeout = tag.config.alarmTimeout;
  // A time-out of 0 means at once. Otherwise the condition is due when the elapsed time reaches
  // it: with levelSince 100 and time-out 5, it still waits at 104.9 and is due at 105.
  return timeout != 0 && timeout > now - tag.runtime.levelSince;
}

void AddAlarm(const Tag& tag, uint32_t kind, float raw_value, float calculated_value,
              const TagRecordWriter& records) {
  records.add_alarm(records.context, tag.config.id, kind, raw_value, calculated_value);
}

// The raw value as the bits that bit alarms watch.
uint32_t WatchedBits(const Tag& tag) {
  // For these tags the raw value holds the bit pattern of a float, so the number is taken out
  // first: 5.0 is watched as binary 101, not as 0x40A00000.
  if (IsModbusTagType(tag.config.type) && tag.config.mbValType == kValueFloat) {
    return TruncateToUint32(FloatFromBits(tag.runtime.rawValue));
  }
  return tag.runtime.rawValue;
}

void EvaluateBitAlarms(Tag* tag, const TagRecordWriter& records) {
  TagRuntime* state = &tag->runtime;
  const uint32_t v = WatchedBits(*tag);
  if (state->prevValid == 0) {
    LogDebug("ALARM: Set PREV Value = 0x%04x", v);
    state->prevBits = v;
    state->prevValid = 1;
    return;
  }
  if (v != state->prevBits) {
    LogDebug("ALARM: PREV Value = 0x%04x", state->prevBits);
    LogDebug("ALARM: BITS Value = 0x%04x", v);
    const uint32_t enabled = static_cast<uint32_t>(tag->config.bmAlarms);
    for (int n = 0; n < kBitAlarmBits; ++n) {
      if ((enabled >> n & 1u) == 0) {
        LogDebug("ALARM: BIT #%d Alarm Is Not Enabled", n);
        continue;
      }
      const int now_set = static_cast<int>(v >> n & 1u);
      const int was_set = static_cast<int>(state->prevBits >> n & 1u);
      LogDebug("ALARM: BIT #%d Alarm Is Enabled", n);
      LogDebug("ALARM: Compare [%d] vs [%d]", now_set, was_set);
      if (now_set != was_set) {
        LogDebug("ALARM: Generate Alarm Raw = %d, Calc = %d", n, now_set);
        AddAlarm(*tag, kAlarmValueChanged, static_cast<float>(n), now_set ? 1.0f : 0.0f, records);
      }
    }
    // Replaced after the loop, since each bit is compared with the old value. Changes of disabled
    // bits are taken over too, so enabling a bit later does not report an old change.
    state->prevBits = v;
  }
  state->pendingAlarm = kAlarmNone;
}

void EvaluateChangeAlarms(Tag* tag, double now, const TagRecordWriter& records) {
  TagRuntime* state = &tag->runtime;
  const float a = state->calcValue;
  if (state->prevValid == 0) {
    state->prevValue = a;
    state->prevValid = 1;
    return;
  }
  if (std::fabs(state->prevValue - a) < kChangeThreshold) {
    state->lastAlarm = kAlarmNone;
    state->pendingAlarm = kAlarmNone;
    return;
  }
  // The start is noted once per change, so a value that keeps moving does not restart the wait.
  // Leaving the baseline at 100 with time-out 5 raises the alarm at the first call from 105 on,
  // carrying the value of that moment.
  if (state->pendingAlarm != kAlarmValueChanged) {
    state->levelSince = now;
    state->pendingAlarm = kAlarmValueChanged;
  }
  LogDebug("ALARM: diff       : %.3f", now - state->levelSince);
  LogDebug("ALARM: timeout    : %d", tag->config.alarmTimeout);
  if (StillWithinTimeout(*tag, now)) return;
  AddAlarm(*tag, kAlarmValueChanged, RawValueForRecord(*tag), a, records);
  state->prevValue = a;
  state->pendingAlarm = kAlarmNone;
  state->lastAlarm = kAlarmValueChanged;
}

// Compares whole parts; a value that WholeNumberOf rejects equals nothing, not even itself.
bool SameWholeNumber(float a, float b) {
  int64_t whole_a = 0;
  int64_t whole_b = 0;
  return WholeNumberOf(a, &whole_a) && WholeNumberOf(b, &whole_b) && whole_a == whole_b;
}

// Whether the whole part of a is one of the listed values (never more than
// the 20 the tag holds, whatever ALARM_VALUE_COUNT says).
bool IsListedValue(const TagConfig& config, float a) {
  int64_t whole = 0;
  if (!WholeNumberOf(a, &whole)) return false;
  // A negative count simply skips the loop, so nothing is listed.
  int32_t count = config.alarmValueCount;
  if (count > kAlarmValueCapacity) count = kAlarmValueCapacity;
  bool listed = false;
  for (int32_t i = 0; i < count; ++i) {
    if (whole == config.alarmValues[i]) {
      LogDebug("ALARM: Detected Value %f == %d", a, config.alarmValues[i]);
      listed = true;
    }
  }
  return listed;
}

// Reports a listed value once and then stays quiet until the whole part changes. With 5 listed,
// the readings 5, 5, 3, 5 and no time-out give alarms for the first and the last. prevValid is set
// at the first alarm, so a listed value can be reported on the very first reading.
void EvaluateExactValueAlarms(Tag* tag, double now, const TagRecordWriter& records) {
  TagRuntime* state = &tag->runtime;
  const float a = state->calcValue;
  LogDebug("ALARM: AP_CheckAndGenExactValAlarm");
  if (state->prevValid != 0 && SameWholeNumber(a, state->prevValue)) {
    LogDebug("ALARM: Values the same");
    state->pendingAlarm = kAlarmNone;
    return;
  }
  if (!IsListedValue(tag->config, a)) {
    LogDebug("ALARM: Value is not detected");
    state->pendingAlarm = kAlarmNone;
    state->lastAlarm = kAlarmNone;
    // Remembering an unlisted value re-arms the check: the next listed value now differs from
    // prevValue.
    state->prevValue = a;
    return;
  }
  // pendingAlarm stores the kind and not the value, so moving from one listed value to another
  // during the wait keeps the first start time.
  if (state->pendingAlarm != kAlarmExactValue) {
    state->levelSince = now;
    state->pendingAlarm = kAlarmExactValue;
  }
  if (StillWithinTimeout(*tag, now)) return;
  LogDebug("ALARM: Generate On Exact Value Alarm");
  AddAlarm(*tag, kAlarmExactValue, RawValueForRecord(*tag), a, records);
  state->prevValid = 1;
  state->prevValue = a;
  state->pendingAlarm = kAlarmNone;
  state->lastAlarm = kAlarmExactValue;
}

}  // namespace

// pendingAlarm is the level seen now, lastAlarm the level last reported. A short trip from HI to
// normal and back within the time-out restarts the wait twice but writes nothing, since lastAlarm
// is still HI.
ErrorCode SetAlarmLevel(Tag* tag, uint32_t level, double now, const TagRecordWriter& records) {
  if (tag == nullptr) return kErrNoItem;
  TagRuntime* state = &tag->runtime;
  // No level clears both fields at once, without a record or time-out, so a later return to the
  // same level is reported as new.
  if (level == kAlarmNone) {
    LogDebug("ALARM: Reset Alarm Info");
    state->pendingAlarm = kAlarmNone;
    state->lastAlarm = kAlarmNone;
    return kOk;
  }
  if (state->pendingAlarm != level) {
    LogDebug("ALARM: Set new last alarm");
    state->levelSince = now;
    state->pendingAlarm = static_cast<uint8_t>(level);
  }
  if (state->lastAlarm != level) {
    LogDebug("ALARM: Last gen alarm different from last alarm");
    if (StillWithinTimeout(*tag, now)) return kOk;
    state->lastAlarm = static_cast<uint8_t>(level);
    AddAlarm(*tag, level, RawValueForRecord(*tag), state->calcValue, records);
  }
  return kOk;
}

// Any alarmType other than the two named modes is evaluated as level alarms, 0 included, so
// callers have to leave out tags without alarms.
ErrorCode EvaluateAlarms(Tag* tag, double now, const TagRecordWriter& records) {
  if (tag == nullptr) return kErrNoItem;
  switch (tag->config.alarmType) {
    case kAlarmModeChange:
      if (tag->config.isBmapEnabled != 0) {
        EvaluateBitAlarms(tag, records);
      } else {
        EvaluateChangeAlarms(tag, now, records);
      }
      return kOk;
    case kAlarmModeExactValue: EvaluateExactValueAlarms(tag, now, records); return kOk;
    default: {
      // The last reported level is passed, not the pending one, so the dead band stays on the side
      // of the old level until the new one has outlasted its time-out.
      const uint32_t level = LevelOf(tag->config, tag->runtime.lastAlarm, tag->runtime.calcValue);
      return SetAlarmLevel(tag, level, now, records);
    }
  }
}
