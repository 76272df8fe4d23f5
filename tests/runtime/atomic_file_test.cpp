/*
 * Checks that SaveFileAtomically either replaces a file completely, with the requested mode, or
 * fails and leaves the old contents in place. Both tests prepare an old file in a temporary
 * directory and inspect the directory afterwards, except when running as root.
 */
#include "runtime/atomic_file.h"

#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include "support/temp_dir.h"

namespace {

// Skips names that start with a dot, which removes the "." and ".." entries from the count.
int CountEntries(const std::string& directory) {
  int count = 0;
  DIR* dir = opendir(directory.c_str());
  while (struct dirent* entry = readdir(dir)) {
    if (entry->d_name[0] != '.') ++count;
  }
  closedir(dir);
  return count;
}

TEST(AtomicFileTest, ReplacesContentsWithExactMode) {
  TempDir dir;
  const std::string path = dir.Make("cfg/cell.txt");
  WriteWholeFile(path, "old");
  chmod(path.c_str(), 0644);
  // With no umask, the exact 0600 must come from the call and not from the process or the old 0644
  // file.
  const mode_t old_mask = umask(0);
  EXPECT_EQ(SaveFileAtomically(path, "APN = x\n", 0600), kOk);
  umask(old_mask);
  EXPECT_EQ(ReadWholeFile(path), "APN = x\n");
  struct stat info;
  ASSERT_EQ(stat(path.c_str(), &info), 0);
  EXPECT_EQ(info.st_mode & 0777, 0600u);
  EXPECT_EQ(CountEntries(dir.path() + "/cfg"), 1) << "no temporary file is left";
}

TEST(AtomicFileTest, FailureLeavesOldFileIntact) {
  if (geteuid() == 0) {
    // root writes into read-only directories; use a missing directory instead.
    TempDir dir;
    EXPECT_EQ(SaveFileAtomically(dir.path() + "/missing/x.txt", "new"), kErrCannotOpen);
    return;
  }
  TempDir dir;
  const std::string path = dir.Make("ro/x.txt");
  WriteWholeFile(path, "old");
  // The file itself stays writable; only creating or renaming entries in its directory is refused.
  chmod((dir.path() + "/ro").c_str(), 0555);
  EXPECT_NE(SaveFileAtomically(path, "new"), kOk);
  chmod((dir.path() + "/ro").c_str(), 0755);
  EXPECT_EQ(ReadWholeFile(path), "old");
}

}  // namespace
