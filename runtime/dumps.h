// Dumps of raw frames to standard output (not to the log), for a person
// watching the console while debugging a peer.
//
// Each dump is a handful of stdio calls on the given stream; lines of
// concurrent dumps may interleave. Safe from any thread.
#pragma once

#include <cstdint>
#include <cstdio>

// 32 bytes per line as "%02X", four blanks after every eighth byte.
void PrintBinaryDump(const uint8_t* bytes, int32_t count, FILE* out = stdout);

// Words as "0x%X" separated by tabs, words_per_line to a line (below 1: one line).
void PrintWordDump(const uint16_t* words, int32_t count, int32_t words_per_line,
                   FILE* out = stdout);
