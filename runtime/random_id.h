// Random identifiers for the MQTT client id.
//
// The identifier is the MD5 digest of 64 random printable characters, written
// as lower-case hex in the 8-4-4-4-12 form (36 characters). It is unique
// enough for a client id and nothing more: the characters come from the C
// library's rand(), reseeded on every call (srand) from the processor time,
// the time of day (in units of 100 microseconds) and the process id. Safe
// from any thread; it reseeds the C library's shared generator.
#pragma once

#include <cstddef>

constexpr size_t kRandomIdLength = 36;

// Writes the identifier, cut to size - 1 characters and terminated.
void MakeRandomId(char* output, size_t size);
