/*
 * Reads a list file into trimmed lines, leaving out blank lines and those starting with "#", and
 * splits a line into its caret-separated fields.
 */
#include "tags/caret_list_store.h"

#include <cstdlib>

namespace {

std::string TrimBlanks(const std::string& text) {
  const char* blanks = " \t\r\n";
  const size_t first = text.find_first_not_of(blanks);
  if (first == std::string::npos) return std::string();
  const size_t last = text.find_last_not_of(blanks);
  return text.substr(first, last - first + 1);
}

}  // namespace

std::vector<std::string> SplitCaretFields(const std::string& line) {
  std::vector<std::string> fields;
  size_t start = 0;
  // The field count is the number of carets plus one, as empty fields are kept: "1^^3" gives "1",
  // "" and "3".
  for (size_t caret = line.find('^'); caret != std::string::npos; caret = line.find('^', start)) {
    fields.push_back(line.substr(start, caret - start));
    start = caret + 1;
  }
  fields.push_back(line.substr(start));
  return fields;
}

ErrorCode ReadListFileLines(const std::string& path, std::vector<std::string>* lines) {
  lines->clear();
  FILE* file = fopen(path.c_str(), "re");
  if (file == nullptr) return kErrCannotOpen;
  char* buffer = nullptr;
  size_t capacity = 0;
  // getline reuses and enlarges one buffer, so it is freed once, after the loop.
  while (getline(&buffer, &capacity, file) >= 0) {
    std::string line = TrimBlanks(buffer);
    if (line.empty() || line[0] == '#') continue;
    lines->push_back(std::move(line));
  }
  free(buffer);
  fclose(file);
  return kOk;
}
