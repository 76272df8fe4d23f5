/*
 * Compacts the text in place: the write position never passes the read position, so no unread
 * character is overwritten.
 */
#include "tags/field_text.h"

namespace {

bool IsControlCharacter(unsigned char c) { return c < 0x20 || c == 0x7F; }

}  // namespace

void CleanTextField(char* field, size_t capacity, char separator) {
  if (capacity == 0) return;
  size_t kept = 0;
  for (size_t i = 0; i < capacity && field[i] != '\0'; ++i) {
    const char c = field[i];
    if (IsControlCharacter(static_cast<unsigned char>(c))) continue;
    if (separator != '\0' && c == separator) continue;
    field[kept++] = c;
  }
  // A full field with nothing removed loses its last character to the terminator.
  if (kept > capacity - 1) kept = capacity - 1;
  field[kept] = '\0';
}
