// Frames written as hex text in tests ("01 03 00 00 00 02 C4 0B"), so that a
// test shows the bytes on the wire the way the protocol documents do.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

// The bytes of hex text; blanks between bytes are optional.
std::vector<uint8_t> HexBytes(const std::string& text);
// Bytes as upper-case hex pairs separated by single blanks.
std::string HexText(const uint8_t* bytes, size_t count);
std::string HexText(const std::vector<uint8_t>& bytes);
