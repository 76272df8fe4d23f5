// Writing floats into text files so that reading them back gives the same value.
//
// The configuration files have always held floats with six decimals
// ("80.000000"). That keeps every value people type, but it loses small or
// finely divided ones (1e-7 becomes "0.000000"). FormatStoredFloat keeps the
// six-decimal form whenever it reads back exactly and otherwise writes the
// fewest significant digits that do (at most nine, which always suffice).
// Both forms are read by strtof.
//
// The service never changes the C locale, so "." is the decimal point both
// ways. Pure functions, safe from any thread.
#pragma once

#include <cstddef>
#include <string>

// Writes value into buffer, which holds kStoredFloatBufferSize bytes (the
// six-decimal form of the largest float has 47 characters), and returns it.
constexpr size_t kStoredFloatBufferSize = 64;
const char* FormatStoredFloat(float value, char* buffer, size_t size);

// The float that a stored text names: decimal floating-point conversion of
// its leading part, 0 when it does not start with a number.
float ParseStoredFloat(const std::string& text);
