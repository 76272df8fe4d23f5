/*
 * Turns a tag's raw 32-bit word into a float and derives calcValue from it. ComputeCalcValue
 * chains the steps: RawValueAsNumber picks the reading of the word, Scaled maps it when scaling is
 * on, and the equation takes the result. RawValueForRecord is a separate path with its own choice
 * of type, so a record may read the same word differently.
 */
#include "tags/calculated_value.h"

#include <cmath>

#include "tags/modbus_master_access.h"
#include "tags/value_bits.h"

namespace {

// |PARAM_B| below this makes the power equation the constant A.
constexpr double kPowerExponentEpsilon = 0.000001;

// The cast to int32_t brings back the sign: 0xFFFFFFFF becomes -1 here, but about 4.29e9 in
// AsUnsigned. Floats hold 24 significant bits, so larger magnitudes may be rounded.
float AsSigned(uint32_t raw) { return static_cast<float>(static_cast<int32_t>(raw)); }
float AsUnsigned(uint32_t raw) { return static_cast<float>(raw); }

float Scaled(const TagConfig& config, float x) {
  const float raw_low = static_cast<float>(config.scaleRawLow);
  const float raw_span = static_cast<float>(config.scaleRawHigh) - raw_low;
  // An empty raw range maps everything onto the low end instead of dividing by zero.
  if (raw_span == 0.0f) return config.scaleEngLow;
  // With raw 0-4000 and engineering 0-100, x = 1000 gives 25. Nothing is clamped: x = 5000 gives
  // 125.
  return (config.scaleEngHigh - config.scaleEngLow) * (x - raw_low) / raw_span + config.scaleEngLow;
}

// The exponent is always whole: B rounded up, away from zero for negative B.
float Power(const TagConfig& config, float y) {
  const double b = config.paramB;
  if (std::fabs(b) < kPowerExponentEpsilon) return config.paramA;
  // B = 1.2 gives A * y^2; B = -1.2 takes the next line and gives A / y^2.
  if (b > 0) return config.paramA * std::pow(y, static_cast<float>(std::ceil(b)));
  return config.paramA / std::pow(y, static_cast<float>(std::ceil(-b)));
}

bool BitMask(const TagConfig& config, float x, float* result) {
  const uint32_t v = TruncateToUint32(x);
  const uint32_t mask = static_cast<uint32_t>(config.paramBitmaskValue);
  switch (config.paramBitmaskOp) {
    case kBitMaskAnd: *result = static_cast<float>(mask & v); return true;
    case kBitMaskOr: *result = static_cast<float>(mask | v); return true;
    case kBitMaskXor: *result = static_cast<float>(mask ^ v); return true;
    // A logical not that ignores the mask: 1 for zero, 0 for anything else.
    case kBitMaskNot: *result = v == 0 ? 1.0f : 0.0f; return true;
    default: return false;
  }
}

}  // namespace

bool IsFloatExpressionTag(const TagConfig& config) {
  return config.type == kTagCalculated && config.addr >= kFirstFloatExpressionRegister &&
         config.addr <= kLastFloatExpressionRegister;
}

float RawValueAsNumber(const Tag& tag) {
  const TagConfig& config = tag.config;
  const uint32_t raw = tag.runtime.rawValue;
  if (IsFloatExpressionTag(config)) return FloatFromBits(raw);
  if (IsModbusTagType(config.type)) {
    switch (config.mbValType) {
      case kValueUint:
      case kValueUlong: return AsUnsigned(raw);
      case kValueFloat: return FloatFromBits(raw);
      default: return AsSigned(raw);
    }
  }
  // Tags that are neither float expressions nor Modbus get their type from the register address;
  // mbValType is not consulted for them.
  switch (LocalRegisterValueType(config.addr)) {
    case kValueUlong: return AsUnsigned(raw);
    case kValueFloat: return FloatFromBits(raw);
    default: return AsSigned(raw);
  }
}

// Unlike RawValueAsNumber, this never asks for the local register's type, so a local tag is signed
// unless it is a pulse counter or a float expression.
float RawValueForRecord(const Tag& tag) {
  const TagConfig& config = tag.config;
  const uint32_t raw = tag.runtime.rawValue;
  if (IsFloatExpressionTag(config)) return FloatFromBits(raw);
  if (config.type == kTagPulseCounter) return AsUnsigned(raw);
  if (IsModbusTagType(config.type)) {
    if (config.mbValType == kValueFloat) return FloatFromBits(raw);
    if (config.mbValType == kValueUint || config.mbValType == kValueUlong) return AsUnsigned(raw);
  }
  return AsSigned(raw);
}

ErrorCode ComputeCalcValue(Tag* tag) {
  if (tag == nullptr) return kErrBadArgument;
  const TagConfig& config = tag->config;
  const float x = RawValueAsNumber(*tag);
  float calc = x;
  if (config.scalingEnabled != 0) calc = Scaled(config, x);
  const float y = calc;
  switch (config.eqType) {
    // The mask works on the unscaled x, so a known operation replaces the scaled value. An unknown
    // one leaves calc as scaling left it.
    case kEquationBitMask: BitMask(config, x, &calc); break;
    case kEquationCubic:
      calc = config.paramA * y * y * y + config.paramB * y * y + config.paramC * y + config.paramD;
      break;
    case kEquationLinear: calc = config.paramA * y + config.paramB; break;
    case kEquationPower: calc = Power(config, y); break;
    default: break;
  }
  tag->runtime.calcValue = calc;
  return kOk;
}
