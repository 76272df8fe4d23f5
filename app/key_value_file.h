// The KEY = value text format of the configuration files.
//
// Reading: every line is read whole; blank lines and lines whose first
// non-blank character is "#" are skipped; the line is split at its first "="
// and both parts are trimmed. Each store then matches the key part against
// its own key names in its own way (most stores: the key name occurs in the
// key part, case-sensitive; ApplyKeyValueLines does that with a table of
// handlers). Values are never searched for key names.
//
// Writing: a store builds its whole text with AppendLine and saves it through
// SaveStoreFile (SaveFileAtomically underneath), so a failed save leaves the
// previous file in place and is reported, never taken for success. Numbers
// are formatted and parsed in the C locale (the service never changes it).
//
// Texts that arrive from a peer (the configuration protocol) are stored with
// CopyPeerText, which drops control characters first: a CR or LF inside a
// value would otherwise become a line of its own, that is a key of its own,
// the next time the store is written and read back.
//
// All functions are stateless and safe from any thread.
#pragma once

#include <sys/types.h>

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "runtime/error_codes.h"
#include "runtime/logger.h"

struct KeyValueLine {
  std::string key;    // trimmed text before the first "="
  std::string value;  // trimmed text after it; empty when there is none
};

// Files that hold a password are readable by the service's user only.
constexpr mode_t kPlainStoreMode = 0644;
constexpr mode_t kSecretStoreMode = 0600;

// The board path "/home/root/ravix/cfg/<file_name>", mapped below the device root.
std::string ConfigFilePath(const char* file_name);

// Reads the meaningful lines of a configuration file, as both the KEY = value
// files and the "^"-separated list files have them: every line whole,
// trimmed, without blank lines and lines starting with "#". 916 when the file
// cannot be opened (errno kept).
ErrorCode ReadConfigLines(const std::string& path, std::vector<std::string>* lines);

// Reads the meaningful lines of a file. 916 when it cannot be opened (errno kept).
ErrorCode ReadKeyValueFile(const std::string& path, std::vector<KeyValueLine>* lines);

// ReadKeyValueFile that logs "Failed to open <store> file [<path>]. errno = <n>"
// when the file cannot be opened.
ErrorCode ReadStoreFile(const std::string& path, const char* store,
                        std::vector<KeyValueLine>* lines);

// Saves a store's whole text with the given mode. 916 (logged as "Failed to
// open <store> file ...") when the file cannot be created, 920 when writing
// failed; the previous file is then left as it was.
ErrorCode SaveStoreFile(const std::string& path, const char* store, const std::string& text,
                        mode_t mode);

// The store's usual match: the key name occurs in the key part, case-sensitive.
bool KeyContains(const std::string& key_part, const char* key_name);

// One key of a store and how its value is put into the record.
template <typename Record>
struct KeyHandler {
  const char* key_name;
  void (*apply)(Record* record, const std::string& value);
};

// For every line, in file order, applies each handler whose key name occurs
// in the line's key part, in the table's order.
template <typename Record, size_t N>
void ApplyKeyValueLines(const std::vector<KeyValueLine>& lines,
                        const KeyHandler<Record> (&handlers)[N], Record* record) {
  for (const KeyValueLine& line : lines) {
    for (const KeyHandler<Record>& handler : handlers) {
      if (KeyContains(line.key, handler.key_name)) handler.apply(record, line.value);
    }
  }
}

// Reads the store file "/home/root/ravix/cfg/<file_name>" and applies its
// lines to the record. 916 (logged, see ReadStoreFile) when it cannot be
// opened; the record is then left as it was.
template <typename Record, size_t N>
ErrorCode LoadStoreFile(const char* file_name, const char* store,
                        const KeyHandler<Record> (&handlers)[N], Record* record) {
  std::vector<KeyValueLine> lines;
  const ErrorCode result = ReadStoreFile(ConfigFilePath(file_name), store, &lines);
  if (result == kOk) ApplyKeyValueLines(lines, handlers, record);
  return result;
}

// A number as atoi reads it: leading blanks, an optional sign, decimal digits.
int32_t ValueAsInt(const std::string& value);
// The same, for values written as unsigned 32-bit numbers ("%lu").
uint32_t ValueAsUnsigned(const std::string& value);

// Appends one formatted line and its line feed.
void AppendLine(std::string* text, const char* format, ...) RAVIX_PRINTF_FORMAT(2, 3);

// Copies a text into a fixed-capacity field: cut to capacity - 1 characters.
void CopyToField(char* field, size_t capacity, const std::string& value);
template <size_t N>
void CopyToField(char (&field)[N], const std::string& value) {
  CopyToField(field, N, value);
}

// The text of a fixed-capacity field: up to its first zero byte, or the
// whole field when it has none.
std::string FieldText(const char* field, size_t capacity);
template <size_t N>
std::string FieldText(const char (&field)[N]) {
  return FieldText(field, N);
}

// Copies a text received from a peer into a field: control characters
// (bytes 0-31 and 127, CR and LF among them) are dropped, then the text is
// cut to capacity - 1 characters.
void CopyPeerText(char* field, size_t capacity, const char* bytes, size_t length);
template <size_t N>
void CopyPeerText(char (&field)[N], const std::string& text) {
  CopyPeerText(field, N, text.data(), text.size());
}

// Cleans a text that is already in its field the same way, and drops every
// character of extra_forbidden too (the field separator of a "^"-separated
// store). The text ends at the first zero byte or at the end of the field.
void CleanFieldText(char* field, size_t capacity, const char* extra_forbidden = "");
template <size_t N>
void CleanFieldText(char (&field)[N], const char* extra_forbidden = "") {
  CleanFieldText(field, N, extra_forbidden);
}
