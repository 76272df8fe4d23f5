/*
 * Converts doubles to whole numbers, testing for NaN and the range before each cast.
 */
#include "tags/value_bits.h"

#include <cmath>

int32_t TruncateToInt32(double value) {
  if (std::isnan(value)) return 0;
  if (value <= -2147483648.0) return INT32_MIN;
  if (value >= 2147483647.0) return INT32_MAX;
  return static_cast<int32_t>(value);
}

uint32_t TruncateToUint32(double value) {
  if (std::isnan(value) || value <= 0.0) return 0;
  if (value >= 4294967295.0) return UINT32_MAX;
  return static_cast<uint32_t>(value);
}

bool WholeNumberOf(double value, int64_t* whole) {
  // 2^63 is the first double beyond the range.
  if (!std::isfinite(value) || std::fabs(value) >= 9223372036854775808.0) return false;
  *whole = static_cast<int64_t>(value);
  // -2.7 stores -2, as the cast drops the fraction; on false, whole keeps its old value.
  return true;
}
