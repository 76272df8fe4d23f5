/*
 * Checks the exact text of the binary and word dumps, including separators, line breaks and the
 * empty case. Each dump prints to a stream that Capture keeps in memory, so the result can be
 * compared as one string.
 */
#include "runtime/dumps.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

namespace {

const char kClosing[] = "\r\n--------------------------------------------\r\n";

// Runs a dump into memory and returns what it printed.
template <typename Dump>
std::string Capture(Dump dump) {
  char* text = nullptr;
  size_t size = 0;
  FILE* out = open_memstream(&text, &size);
  dump(out);
  // The text pointer and size are only valid after a flush or close, so the stream is closed
  // before they are read. The buffer then belongs to the caller and must be freed.
  fclose(out);
  std::string result(text, size);
  free(text);
  return result;
}

// Bytes 0 to 31 fill one line, whose end has no trailing space; bytes 32 and 33 start the next and
// keep theirs. Size 0 still prints header and closing.
TEST(DumpsTest, BinaryDumpGroupsEightAndBreaksAfterThirtyTwo) {
  std::vector<uint8_t> bytes(34);
  for (size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<uint8_t>(i);
  const std::string expected =
      "\r\n-------------- BINARY DUMP -----------------\r\nSIZE: 34 bytes\r\n"
      "00 01 02 03 04 05 06 07    08 09 0A 0B 0C 0D 0E 0F    "
      "10 11 12 13 14 15 16 17    18 19 1A 1B 1C 1D 1E 1F\r\n"
      "20 21 " + std::string(kClosing);
  EXPECT_EQ(Capture([&](FILE* out) { PrintBinaryDump(bytes.data(), 34, out); }), expected);
  EXPECT_EQ(Capture([&](FILE* out) { PrintBinaryDump(bytes.data(), 0, out); }),
            std::string("\r\n-------------- BINARY DUMP -----------------\r\nSIZE: 0 bytes\r\n") +
                kClosing);
}

// The line break replaces the tab after the last word of a full line. With 0 words per line there
// is no break at all, so a division by that count has to be avoided.
TEST(DumpsTest, WordDumpBreaksAfterTheGivenCount) {
  const uint16_t words[] = {0x1, 0xABCD, 0x10};
  const std::string head = "\r\n-------------- BINARY USHORT DUMP -----------------\r\nSIZE: 3 items\r\n";
  EXPECT_EQ(Capture([&](FILE* out) { PrintWordDump(words, 3, 2, out); }),
            head + "0x1\t0xABCD\r\n0x10\t" + kClosing);
  // No words-per-line value may crash the dump.
  EXPECT_EQ(Capture([&](FILE* out) { PrintWordDump(words, 3, 0, out); }),
            head + "0x1\t0xABCD\t0x10\t" + kClosing);
}

}  // namespace
