/*
 * Converts between hex text and bytes, so tests can write and compare frames as readable text.
 */
#include "support/hex_bytes.h"

#include <cctype>
#include <cstdio>
#include <cstdlib>

std::vector<uint8_t> HexBytes(const std::string& text) {
  std::vector<uint8_t> bytes;
  std::string pair;
  for (char c : text) {
    if (isspace(static_cast<unsigned char>(c))) continue;
    pair += c;
    // Blanks were skipped before this, so "0 1" also makes one byte, 0x01. A single digit left at
    // the end adds nothing.
    if (pair.size() == 2) {
      bytes.push_back(static_cast<uint8_t>(strtoul(pair.c_str(), nullptr, 16)));
      pair.clear();
    }
  }
  return bytes;
}

std::string HexText(const uint8_t* bytes, size_t count) {
  std::string text;
  char pair[4];
  for (size_t i = 0; i < count; ++i) {
    snprintf(pair, sizeof(pair), "%02X", bytes[i]);
    if (i > 0) text += ' ';
    text += pair;
  }
  return text;
}

std::string HexText(const std::vector<uint8_t>& bytes) {
  return HexText(bytes.data(), bytes.size());
}
