// Small text helpers shared by every module: trimming, splitting, replacing,
// hex formatting and parsing, and the cleaning of outside text before a store
// writes it into one of its line-based files.
//
// The trimmed characters are blanks, tabs, carriage returns and line feeds.
// Every function is stateless and may be called from any thread.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

void TrimRight(std::string* text);
void TrimLeft(std::string* text);
void Trim(std::string* text);
// The same for a terminated character buffer, changed in place.
void TrimRight(char* text);
void TrimLeft(char* text);
void Trim(char* text);
// A trimmed copy.
std::string Trimmed(const std::string& text);

// Splits at the first separator: left gets what is before it, right what is
// after it. Without a separator left gets the whole text and right is empty.
void SplitKeyValue(const std::string& text, char separator, std::string* left,
                   std::string* right);

// Splits at every separator, keeping empty items: "a^b^" gives "a", "b", "";
// an empty text gives one empty item.
std::vector<std::string> SplitList(const std::string& text, char separator);

// Replaces every occurrence of search; the search goes on after each inserted
// replacement, so a replacement holding the search text does not loop. An
// empty search text changes nothing.
void ReplaceAll(std::string* text, const std::string& search, const std::string& replacement);

// "0x%02X" per byte, joined by one blank ("0x01 0xAB").
std::string FormatHexList(const uint8_t* bytes, size_t count);

// Parses count characters (-1: the whole text) as pairs of hex digits, the
// first of a pair being the high half. Only "0"-"9" and "A"-"F" have a value;
// any other character, and any position past count or past the text's end,
// counts as 0. Writes and returns (count + 1) / 2 bytes.
size_t HexToBytes(const char* text, uint8_t* output, int32_t count);

// The text without control characters (every byte below 0x20, and 0x7F) and
// without any character of extra_forbidden. Stores pass outside text through
// it so that a value can never start a new line or a new field of their files.
std::string RemoveControlCharacters(const std::string& text, const char* extra_forbidden = "");
