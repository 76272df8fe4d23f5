/*
 * Carries configuration text between files and records. Reading goes through layers:
 * ReadConfigLines yields trimmed lines, ReadKeyValueFile splits them into key and value, and
 * ReadStoreFile adds the log entry on failure. For writing, AppendLine builds the text in memory
 * and SaveStoreFile hands it over in one piece. The field helpers at the end move text in and out
 * of fixed char arrays, and their copies into a field go through CopyToField, which cuts and
 * terminates the text.
 */
#include "app/key_value_file.h"

#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "runtime/atomic_file.h"
#include "runtime/device_path.h"
#include "runtime/text.h"

namespace {

constexpr char kConfigDirectory[] = "/home/root/ravix/cfg/";

bool ReadWholeLine(FILE* file, std::string* line) {
  line->clear();
  char chunk[256];
  // fgets takes at most 255 characters a call, so a 600-character line arrives in three chunks and
  // is joined until its line feed shows up.
  while (fgets(chunk, sizeof(chunk), file) != nullptr) {
    line->append(chunk);
    if (!line->empty() && line->back() == '\n') return true;
  }
  // A last line without a line feed still counts; the call after it finds nothing and returns
  // false.
  return !line->empty();
}

}  // namespace

std::string ConfigFilePath(const char* file_name) {
  return MapDevicePath(std::string(kConfigDirectory) + file_name);
}

ErrorCode ReadConfigLines(const std::string& path, std::vector<std::string>* lines) {
  lines->clear();
  FILE* file = fopen(path.c_str(), "re");
  if (file == nullptr) return kErrCannotOpen;
  std::string raw;
  while (ReadWholeLine(file, &raw)) {
    std::string line = Trimmed(raw);
    if (line.empty() || line[0] == '#') continue;
    lines->push_back(std::move(line));
  }
  const int saved_errno = errno;
  fclose(file);
  errno = saved_errno;
  return kOk;
}

ErrorCode ReadKeyValueFile(const std::string& path, std::vector<KeyValueLine>* lines) {
  lines->clear();
  std::vector<std::string> meaningful;
  const ErrorCode result = ReadConfigLines(path, &meaningful);
  if (result != kOk) return result;
  for (const std::string& line : meaningful) {
    KeyValueLine entry;
    const size_t equals = line.find('=');
    // A line without "=" becomes a key with an empty value. Otherwise "A = b=c" gives key "A" and
    // value "b=c".
    if (equals == std::string::npos) {
      entry.key = line;
    } else {
      entry.key = Trimmed(line.substr(0, equals));
      entry.value = Trimmed(line.substr(equals + 1));
    }
    lines->push_back(std::move(entry));
  }
  return kOk;
}

ErrorCode ReadStoreFile(const std::string& path, const char* store,
                        std::vector<KeyValueLine>* lines) {
  const ErrorCode result = ReadKeyValueFile(path, lines);
  if (result != kOk) LogError("Failed to open %s file [%s]. errno = %d", store, path.c_str(), errno);
  return result;
}

ErrorCode SaveStoreFile(const std::string& path, const char* store, const std::string& text,
                        mode_t mode) {
  const ErrorCode result = SaveFileAtomically(path, text, mode);
  if (result == kErrCannotOpen) {
    LogError("Failed to open %s file [%s]. errno = %d", store, path.c_str(), errno);
  } else if (result != kOk) {
    LogError("Failed to write %s file [%s]. ec = %d, errno = %d", store, path.c_str(),
             static_cast<int>(result), errno);
  }
  return result;
}

bool KeyContains(const std::string& key_part, const char* key_name) {
  return key_part.find(key_name) != std::string::npos;
}

int32_t ValueAsInt(const std::string& value) {
  // strtoll, then cut to 32 bits the way atoi does on the board.
  return static_cast<int32_t>(strtoll(value.c_str(), nullptr, 10));
}

uint32_t ValueAsUnsigned(const std::string& value) {
  // Going through 64 bits keeps the upper half of the range: "4294967295" fits, and "-1" becomes
  // the same number.
  return static_cast<uint32_t>(strtoll(value.c_str(), nullptr, 10));
}

void AppendLine(std::string* text, const char* format, ...) {
  char line[1024];
  va_list args;
  va_start(args, format);
  const int length = vsnprintf(line, sizeof(line), format, args);
  va_end(args);
  if (length < 0) return;
  // The length excludes the terminator, so 1023 still fits the buffer while 1024 has already lost
  // its last character.
  if (static_cast<size_t>(length) < sizeof(line)) {
    text->append(line, static_cast<size_t>(length));
  } else {
    std::string long_line(static_cast<size_t>(length) + 1, '\0');
    // The first vsnprintf used up the arguments, so they must be started again.
    va_start(args, format);
    vsnprintf(&long_line[0], long_line.size(), format, args);
    va_end(args);
    long_line.resize(static_cast<size_t>(length));
    text->append(long_line);
  }
  text->push_back('\n');
}

void CopyToField(char* field, size_t capacity, const std::string& value) {
  // Without this, capacity - 1 would wrap to a huge length.
  if (capacity == 0) return;
  const size_t length = value.size() < capacity - 1 ? value.size() : capacity - 1;
  memcpy(field, value.data(), length);
  field[length] = '\0';
}

void CopyPeerText(char* field, size_t capacity, const char* bytes, size_t length) {
  // Cleaning comes before the cut, so dropped characters take no room in the field.
  CopyToField(field, capacity, RemoveControlCharacters(std::string(bytes, length)));
}

std::string FieldText(const char* field, size_t capacity) {
  return std::string(field, strnlen(field, capacity));
}

void CleanFieldText(char* field, size_t capacity, const char* extra_forbidden) {
  if (capacity == 0) return;
  const std::string clean = RemoveControlCharacters(FieldText(field, capacity), extra_forbidden);
  CopyToField(field, capacity, clean);
}
