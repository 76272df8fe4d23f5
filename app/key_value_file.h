// The KEY = value text format of the configuration files.
//
// Reading: every line is read whole; blank lines and lines whose first
// non-blank character is "#" are skipped; the line is split at its first "="
// and both parts are trimmed. Each store then matches the key part against
// its own key names in its own way (most stores: the key name occurs in the
// key part, case-sensitive). Values are never searched for key names.
//
// Writing: a store builds its whole text with AppendLine and saves it through
// SaveFileAtomically, so a failed save leaves the previous file in place.
// Numbers are formatted in the C locale (the service never changes it).
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "runtime/error_codes.h"
#include "runtime/logger.h"

struct KeyValueLine {
  std::string key;    // trimmed text before the first "="
  std::string value;  // trimmed text after it; empty when there is none
};

// Reads the meaningful lines of a file. 916 when it cannot be opened (errno kept).
ErrorCode ReadKeyValueFile(const std::string& path, std::vector<KeyValueLine>* lines);

// The store's usual match: the key name occurs in the key part, case-sensitive.
bool KeyContains(const std::string& key_part, const char* key_name);

// A number as atoi reads it: leading blanks, an optional sign, decimal digits.
int32_t ValueAsInt(const std::string& value);
// The same, for values written as unsigned 32-bit numbers ("%lu").
uint32_t ValueAsUnsigned(const std::string& value);

// Appends one formatted line and its line feed.
void AppendLine(std::string* text, const char* format, ...) RAVIX_PRINTF_FORMAT(2, 3);

// Copies a text into a fixed-capacity field: cut to capacity - 1 characters.
void CopyToField(char* field, size_t capacity, const std::string& value);
