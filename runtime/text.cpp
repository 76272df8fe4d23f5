/*
 * Trims, splits, replaces, filters and converts text, in std::string and in terminated buffers.
 * Both kinds of trimming share one character set and cut the right end first, so the left cut has
 * less to move. Hex parsing reports no errors: bad or absent digits become 0, so a caller that
 * cares must check the text beforehand.
 */
#include "runtime/text.h"

#include <cstring>

namespace {

constexpr char kTrimmedCharacters[] = " \t\r\n";

// strchr also finds the terminator, so without the first test TrimLeft on a buffer would run past
// the end of the text.
bool IsTrimmed(char c) { return c != '\0' && strchr(kTrimmedCharacters, c) != nullptr; }

// Value of one hex digit as the configuration tool writes them (upper case only).
uint8_t HexDigitValue(char c) {
  if (c >= '0' && c <= '9') return static_cast<uint8_t>(c - '0');
  if (c >= 'A' && c <= 'F') return static_cast<uint8_t>(c - 'A' + 10);
  return 0;
}

}  // namespace

void TrimRight(std::string* text) {
  const size_t last = text->find_last_not_of(kTrimmedCharacters);
  // A text of trimmed characters only has no last position and is erased from 0. For "ab " the
  // last kept index is 1, so erasing starts at 2.
  text->erase(last == std::string::npos ? 0 : last + 1);
}

void TrimLeft(std::string* text) {
  text->erase(0, text->find_first_not_of(kTrimmedCharacters));
}

void Trim(std::string* text) {
  TrimRight(text);
  TrimLeft(text);
}

void TrimRight(char* text) {
  size_t length = strlen(text);
  while (length > 0 && IsTrimmed(text[length - 1])) --length;
  text[length] = '\0';
}

void TrimLeft(char* text) {
  size_t skip = 0;
  while (IsTrimmed(text[skip])) ++skip;
  // The ranges overlap, hence memmove; the extra byte carries the terminator along.
  if (skip > 0) memmove(text, text + skip, strlen(text + skip) + 1);
}

void Trim(char* text) {
  TrimRight(text);
  TrimLeft(text);
}

std::string Trimmed(const std::string& text) {
  std::string copy(text);
  Trim(&copy);
  return copy;
}

void SplitKeyValue(const std::string& text, char separator, std::string* left,
                   std::string* right) {
  // Clearing comes before the search, so text must not be the same object as left or right. With
  // '=' as separator, "a=b=c" gives "a" and "b=c".
  left->clear();
  right->clear();
  const size_t at = text.find(separator);
  if (at == std::string::npos) {
    *left = text;
    return;
  }
  left->assign(text, 0, at);
  right->assign(text, at + 1, std::string::npos);
}

std::vector<std::string> SplitList(const std::string& text, char separator) {
  // Starting with one empty item keeps back() valid and gives one item more than there are
  // separators.
  std::vector<std::string> items(1);
  for (char c : text) {
    if (c == separator) {
      items.emplace_back();
    } else {
      items.back().push_back(c);
    }
  }
  return items;
}

void ReplaceAll(std::string* text, const std::string& search, const std::string& replacement) {
  // An empty search text matches at every position, so the loop below would never end.
  if (search.empty()) return;
  size_t at = text->find(search);
  while (at != std::string::npos) {
    text->replace(at, search.size(), replacement);
    at = text->find(search, at + replacement.size());
  }
}

std::string FormatHexList(const uint8_t* bytes, size_t count) {
  static const char kDigits[] = "0123456789ABCDEF";
  std::string text;
  // Four characters and a blank per byte; the last byte has no blank, so 3 bytes use 14 of the 15
  // reserved.
  text.reserve(count * 5);
  for (size_t i = 0; i < count; ++i) {
    if (i > 0) text.push_back(' ');
    text.append("0x");
    text.push_back(kDigits[bytes[i] >> 4]);
    text.push_back(kDigits[bytes[i] & 0x0F]);
  }
  return text;
}

size_t HexToBytes(const char* text, uint8_t* output, int32_t count) {
  if (count < -1) return 0;
  const size_t length = strlen(text);
  const size_t characters = count == -1 ? length : static_cast<size_t>(count);
  // Never read past the terminator, whatever count says.
  const size_t usable = characters < length ? characters : length;
  // The output size follows count, not the text, so the caller's buffer must hold this many bytes.
  // "1A3" with -1 gives 0x1A 0x30; "1A" with 6 gives 0x1A 0x00 0x00.
  const size_t written = (characters + 1) / 2;
  for (size_t i = 0; i < written; ++i) {
    const size_t high = 2 * i;
    const size_t low = high + 1;
    const uint8_t high_value = high < usable ? HexDigitValue(text[high]) : 0;
    const uint8_t low_value = low < usable ? HexDigitValue(text[low]) : 0;
    output[i] = static_cast<uint8_t>((high_value << 4) | low_value);
  }
  return written;
}

std::string RemoveControlCharacters(const std::string& text, const char* extra_forbidden) {
  std::string clean;
  clean.reserve(text.size());
  for (char c : text) {
    // Where char is signed, bytes from 0x80 up would compare as negative and be dropped; the cast
    // keeps UTF-8 text whole.
    const unsigned char byte = static_cast<unsigned char>(c);
    if (byte < 0x20 || byte == 0x7F) continue;
    // strchr would match a zero byte as the terminator, but those were already skipped above.
    if (extra_forbidden != nullptr && strchr(extra_forbidden, c) != nullptr) continue;
    clean.push_back(c);
  }
  return clean;
}
