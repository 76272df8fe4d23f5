/*
 * Formats a float, parses the text back and adds digits until both values agree.
 */
#include "tags/float_text.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>

namespace {

bool ReadsBackExactly(const char* text, float value) {
  const float parsed = strtof(text, nullptr);
  // NaN never equals itself, so it needs its own test; the sign check below tells -0 from 0.
  if (std::isnan(value)) return std::isnan(parsed);
  return parsed == value && std::signbit(parsed) == std::signbit(value);
}

}  // namespace

const char* FormatStoredFloat(float value, char* buffer, size_t size) {
  snprintf(buffer, size, "%f", static_cast<double>(value));
  // The shortest form that reads back; nine digits always do.
  for (int digits = 6; digits < 9 && !ReadsBackExactly(buffer, value); ++digits) {
    // 1e-7 first prints as "0.000000", which reads back as 0; six significant digits then give
    // "1e-07".
    snprintf(buffer, size, "%.*g", digits, static_cast<double>(value));
  }
  if (!ReadsBackExactly(buffer, value)) snprintf(buffer, size, "%.9g", static_cast<double>(value));
  return buffer;
}

float ParseStoredFloat(const std::string& text) { return strtof(text.c_str(), nullptr); }
