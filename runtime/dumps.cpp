/*
 * Renders byte and word arrays as hexadecimal text on a stdio stream: a banner, a size line, the
 * values and a closing rule. The layout sits in the separator printed after each value; a count of
 * zero leaves just the frame.
 */
#include "runtime/dumps.h"

namespace {

constexpr int32_t kBytesPerLine = 32;
constexpr int32_t kBytesPerGroup = 8;
constexpr char kClosingLine[] = "\r\n--------------------------------------------\r\n";

// What follows the byte at a (0-based) position of its line.
const char* ByteSeparator(int32_t position_in_line) {
  // Position 7 gives 8, a group end. Position 31 gives 32, also a multiple of 8, so the line end
  // is tested first.
  const int32_t printed = position_in_line + 1;
  if (printed == kBytesPerLine) return "\r\n";
  if (printed % kBytesPerGroup == 0) return "    ";
  return " ";
}

}  // namespace

void PrintBinaryDump(const uint8_t* bytes, int32_t count, FILE* out) {
  fputs("\r\n-------------- BINARY DUMP -----------------", out);
  fprintf(out, "\r\nSIZE: %d bytes\r\n", static_cast<int>(count));
  for (int32_t i = 0; i < count; ++i) {
    fprintf(out, "%02X%s", bytes[i], ByteSeparator(i % kBytesPerLine));
  }
  fputs(kClosingLine, out);
}

void PrintWordDump(const uint16_t* words, int32_t count, int32_t words_per_line, FILE* out) {
  fputs("\r\n-------------- BINARY USHORT DUMP -----------------", out);
  fprintf(out, "\r\nSIZE: %d items\r\n", static_cast<int>(count));
  for (int32_t i = 0; i < count; ++i) {
    // Testing the width first keeps zero out of the modulo.
    const bool ends_line = words_per_line > 0 && (i + 1) % words_per_line == 0;
    fprintf(out, "0x%X%s", static_cast<unsigned>(words[i]), ends_line ? "\r\n" : "\t");
  }
  fputs(kClosingLine, out);
}
