/*
 * Gives a test a uniquely named directory that is deleted with its contents at destruction, plus
 * helpers for whole files and nested directories. File errors are not reported: a failed read
 * gives empty text and a failed write returns silently.
 */
#include "support/temp_dir.h"

#include <ftw.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <vector>

namespace {

int RemoveEntry(const char* path, const struct stat*, int, struct FTW*) {
  // The result is ignored and 0 returned because any other value would stop the walk and leave the
  // remaining entries.
  remove(path);
  return 0;
}

}  // namespace

TempDir::TempDir() {
  const char* base = getenv("TMPDIR");
  std::string pattern = std::string(base != nullptr ? base : "/tmp") + "/ravix-test-XXXXXX";
  // mkdtemp replaces the X characters in place, so it needs a writable, terminated buffer.
  std::vector<char> buffer(pattern.begin(), pattern.end());
  buffer.push_back('\0');
  if (mkdtemp(buffer.data()) != nullptr) path_ = buffer.data();
}

TempDir::~TempDir() {
  // FTW_DEPTH visits contents before their directory, which must be empty to be removed; FTW_PHYS
  // removes links without following them.
  if (!path_.empty()) nftw(path_.c_str(), RemoveEntry, 16, FTW_DEPTH | FTW_PHYS);
}

std::string TempDir::Make(const std::string& relative) const {
  const std::string full = path_ + "/" + relative;
  const size_t slash = full.rfind('/');
  // Only the parents are created: "a/b.txt" makes "a" and leaves the file to the caller.
  MakeDirectories(full.substr(0, slash));
  return full;
}

void TempDir::WriteFile(const std::string& relative, const std::string& contents) const {
  WriteWholeFile(Make(relative), contents);
}

std::string TempDir::ReadFile(const std::string& relative) const {
  return ReadWholeFile(path_ + "/" + relative);
}

bool TempDir::Exists(const std::string& relative) const {
  return access((path_ + "/" + relative).c_str(), F_OK) == 0;
}

// stdio with "e" rather than fstream, so the descriptor is close-on-exec and
// never leaks into a service another test thread is starting.
std::string ReadWholeFile(const std::string& path) {
  std::string contents;
  FILE* file = fopen(path.c_str(), "rbe");
  if (file == nullptr) return contents;
  char buffer[8192];
  size_t got;
  while ((got = fread(buffer, 1, sizeof(buffer), file)) > 0) contents.append(buffer, got);
  fclose(file);
  return contents;
}

void WriteWholeFile(const std::string& path, const std::string& contents) {
  FILE* file = fopen(path.c_str(), "wbe");
  if (file == nullptr) return;
  fwrite(contents.data(), 1, contents.size(), file);
  fclose(file);
}

void MakeDirectories(const std::string& path) {
  std::string partial;
  for (size_t i = 0; i <= path.size(); ++i) {
    // "/a/b" makes "/a", then "/a/b" at the end of the string; the leading slash is skipped.
    // Directories that already exist make mkdir fail harmlessly.
    if (i == path.size() || (path[i] == '/' && i > 0)) {
      partial = path.substr(0, i);
      mkdir(partial.c_str(), 0755);
    }
  }
}
