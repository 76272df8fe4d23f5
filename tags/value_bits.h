// The raw value of a tag is one 32-bit word that holds a signed or an
// unsigned number or the bits of a float. These helpers move between the
// word and its readings, and turn a reading into a whole number without
// leaving the target's range: a float beyond the range, an infinity or a NaN
// would be undefined behaviour in a plain cast, so each conversion saturates
// (NaN gives 0).
//
// Pure functions; safe from any thread.
#pragma once

#include <cstdint>
#include <cstring>

inline float FloatFromBits(uint32_t bits) {
  float value;
  memcpy(&value, &bits, sizeof(value));
  return value;
}

inline uint32_t BitsFromFloat(float value) {
  uint32_t bits;
  memcpy(&bits, &value, sizeof(bits));
  return bits;
}

// Truncated toward zero and held inside the type's range; NaN gives 0.
int32_t TruncateToInt32(double value);
uint32_t TruncateToUint32(double value);

// The whole part of a finite value that fits 64 bits; false for NaN, an
// infinity or a value beyond the range.
bool WholeNumberOf(double value, int64_t* whole);
