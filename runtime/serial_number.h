// The device serial number, as the modem tool reports it.
#pragma once

#include <cstddef>

constexpr const char kDefaultSerialNumber[] = "DE30-000001";
constexpr const char kCmToolPath[] = "/mnt/legato/system/bin/cm";

// Runs "cm info fsn" and copies its trimmed output (cut to capacity - 1
// characters); keeps "DE30-000001" when the tool is missing or fails.
void ReadSerialNumber(char* out, size_t capacity);
