/*
 * Checks the file helpers: existence and size, copying, creating directories, reading and writing
 * short texts, and trimming a directory to its newest files. Failures are provoked with missing
 * paths, with links and with /dev/full, a device that refuses each write for lack of space. The
 * trimming tests share a fixture whose files have fixed modification times, because age is what
 * decides which files are deleted.
 */
#include "runtime/file_ops.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cerrno>
#include <ctime>
#include <string>
#include <vector>

#include "support/temp_dir.h"

namespace {

void SetModificationTime(const std::string& path, time_t when) {
  const struct timespec times[2] = {{when, 0}, {when, 0}};
  // NOFOLLOW dates a link itself; otherwise dating the fixture's link would change the age of file
  // "a" behind it.
  ASSERT_EQ(utimensat(AT_FDCWD, path.c_str(), times, AT_SYMLINK_NOFOLLOW), 0) << path;
}

TEST(FileOpsTest, ExistsAndSize) {
  TempDir dir;
  dir.WriteFile("f", "12345");
  EXPECT_EQ(FileExists(dir.path() + "/f"), 1);
  EXPECT_EQ(FileExists(dir.path()), 1);
  EXPECT_EQ(FileExists(dir.path() + "/missing"), 0);
  EXPECT_EQ(FileSize(dir.path() + "/f"), 5u);
  EXPECT_EQ(FileSize(dir.path() + "/missing"), 0u);
}

TEST(FileOpsTest, CopyFileReplacesTheDestinationWhole) {
  TempDir dir;
  const std::string big(10000, 'x');  // more than two copy blocks
  struct Case {
    std::string source;
    std::string old_destination;
  } cases[] = {
      {"", "stale contents"},
      {"short", "a much longer old destination"},
      {big, ""},
  };
  for (const Case& c : cases) {
    dir.WriteFile("src", c.source);
    dir.WriteFile("dst", c.old_destination);
    EXPECT_EQ(CopyFile(dir.path() + "/src", dir.path() + "/dst"), kOk);
    EXPECT_EQ(dir.ReadFile("dst"), c.source);
  }
  EXPECT_EQ(CopyFile(dir.path() + "/src", dir.path() + "/new"), kOk);
  EXPECT_EQ(dir.ReadFile("new"), big);
}

TEST(FileOpsTest, CopyFileFailures) {
  TempDir dir;
  dir.WriteFile("src", "data");
  EXPECT_EQ(CopyFile(dir.path() + "/missing", dir.path() + "/dst"), kErrCannotOpen);
  // The source must be opened before the destination is created, or a failed copy would leave an
  // empty file.
  EXPECT_FALSE(dir.Exists("dst"));
  EXPECT_EQ(CopyFile(dir.path() + "/src", dir.path() + "/no/such/dir"), kErrCannotOpen);
  EXPECT_EQ(CopyFile("", dir.path() + "/dst"), kErrMissingArgument);
  EXPECT_EQ(CopyFile(dir.path() + "/src", ""), kErrMissingArgument);
  // Buffered data may be refused only when it is flushed, so the copy has to check that step as
  // well.
  EXPECT_EQ(CopyFile(dir.path() + "/src", "/dev/full"), kErrWriteFailed);
  EXPECT_EQ(CopyFile(dir.path() + "/src", "/dev/null"), kOk);
}

// Both names lead to the same file. Opening the destination with truncation would empty the source
// before its first byte was read.
TEST(FileOpsTest, CopyFileOntoItselfKeepsTheContents) {
  TempDir dir;
  dir.WriteFile("f", "precious");
  ASSERT_EQ(symlink((dir.path() + "/f").c_str(), (dir.path() + "/link").c_str()), 0);
  EXPECT_EQ(CopyFile(dir.path() + "/f", dir.path() + "/link"), kOk);
  EXPECT_EQ(dir.ReadFile("f"), "precious");
}

TEST(FileOpsTest, MakeDirectory) {
  TempDir dir;
  dir.WriteFile("file", "");
  EXPECT_EQ(MakeDirectory(dir.path() + "/new", 0755), kOk);
  struct stat status;
  ASSERT_EQ(stat((dir.path() + "/new").c_str(), &status), 0);
  EXPECT_TRUE(S_ISDIR(status.st_mode));
  EXPECT_EQ(MakeDirectory(dir.path() + "/new", 0755), kOk);
  // Cleared so that the ENOTDIR below must come from this call. An existing file makes plain
  // directory creation fail with EEXIST, so the helper has to set the errno itself.
  errno = 0;
  EXPECT_EQ(MakeDirectory(dir.path() + "/file", 0755), kErrNotADirectory);
  EXPECT_EQ(errno, ENOTDIR);
  // Only the last component is created; a missing parent is an error.
  EXPECT_EQ(MakeDirectory(dir.path() + "/missing/child", 0755), kErrCannotCreateDirectory);
  ASSERT_EQ(symlink("nowhere", (dir.path() + "/dangling").c_str()), 0);
  // The link's name is taken although its target does not exist, so no directory can be created
  // there or found.
  EXPECT_EQ(MakeDirectory(dir.path() + "/dangling", 0755), kErrNotADirectory);
}

// The line keeps its newline if there is room. "12345\n" needs 7 bytes with its terminator, so
// size 6 loses the newline, size 4 leaves "123" and size 1 holds only the terminator.
TEST(FileOpsTest, ReadFirstLineKeepsWhatFits) {
  TempDir dir;
  dir.WriteFile("value", "12345\nsecond line\n");
  struct Case {
    size_t size;
    const char* expected;
  } cases[] = {{256, "12345\n"}, {7, "12345\n"}, {6, "12345"}, {4, "123"}, {1, ""}};
  for (const Case& c : cases) {
    std::vector<char> buffer(c.size, 'z');
    ASSERT_EQ(ReadFirstLine(dir.path() + "/value", buffer.data(), buffer.size()), 0);
    EXPECT_STREQ(buffer.data(), c.expected) << "size " << c.size;
  }
  char buffer[8];
  EXPECT_EQ(ReadFirstLine(dir.path() + "/missing", buffer, sizeof(buffer)), -1);
  dir.WriteFile("empty", "");
  ASSERT_EQ(ReadFirstLine(dir.path() + "/empty", buffer, sizeof(buffer)), 0);
  EXPECT_STREQ(buffer, "");
}

TEST(FileOpsTest, WriteTextFileReplacesAndReportsRefusals) {
  TempDir dir;
  dir.WriteFile("value", "previous long value");
  EXPECT_EQ(WriteTextFile(dir.path() + "/value", "1"), 0);
  EXPECT_EQ(dir.ReadFile("value"), "1");
  EXPECT_EQ(WriteTextFile(dir.path() + "/no/such/value", "1"), -1);
  // A device that refuses the bytes must not be reported as written.
  EXPECT_EQ(WriteTextFile("/dev/full", "1"), -1);
}

class DirectoryTrimTest : public ::testing::Test {
 protected:
  // Five files a..e, oldest first, plus a subdirectory and a link that are
  // older than all of them and must survive.
  void SetUp() override {
    const time_t base = 1600000000;
    // Created out of age order, so that a trim relying on creation order instead of modification
    // time would delete the wrong files.
    const char* names[] = {"c", "a", "e", "b", "d"};
    const time_t ages[] = {300, 100, 500, 200, 400};
    for (int i = 0; i < 5; ++i) {
      dir_.WriteFile(names[i], "x");
      SetModificationTime(dir_.path() + "/" + names[i], base + ages[i]);
    }
    MakeDirectories(dir_.path() + "/sub");
    SetModificationTime(dir_.path() + "/sub", base);
    ASSERT_EQ(symlink("a", (dir_.path() + "/link").c_str()), 0);
    SetModificationTime(dir_.path() + "/link", base);
  }
  std::vector<std::string> Present() const {
    std::vector<std::string> present;
    for (const char* name : {"a", "b", "c", "d", "e", "sub", "link"}) {
      struct stat status;
      // Uses lstat so the link counts as present even after its target "a" has been deleted.
      if (lstat((dir_.path() + "/" + name).c_str(), &status) == 0) present.push_back(name);
    }
    return present;
  }
  TempDir dir_;
};

TEST_F(DirectoryTrimTest, CountsOnlyRegularFiles) {
  EXPECT_EQ(CountRegularFiles(dir_.path()), 5);
  EXPECT_EQ(CountRegularFiles(dir_.path() + "/missing"), -1);
}

TEST_F(DirectoryTrimTest, PruneDeletesTheOldestFilesOnly) {
  using Names = std::vector<std::string>;
  // The number is how many files to keep: of five, "a" and "b" go. Repeating the call changes
  // nothing, and 0 removes every regular file but not the directory or the link.
  EXPECT_EQ(PruneOldestFiles(dir_.path(), 3), 0);
  EXPECT_EQ(Present(), (Names{"c", "d", "e", "sub", "link"}));
  EXPECT_EQ(PruneOldestFiles(dir_.path(), 3), 0);
  EXPECT_EQ(Present(), (Names{"c", "d", "e", "sub", "link"}));
  EXPECT_EQ(PruneOldestFiles(dir_.path(), 0), 0);
  EXPECT_EQ(Present(), (Names{"sub", "link"}));
}

TEST_F(DirectoryTrimTest, PruneDeletesFilesDatedInTheFuture) {
  // After a clock reset the files look newer than "now"; they still go.
  const time_t future = time(nullptr) + 86400;
  for (const char* name : {"a", "b", "c", "d", "e"}) {
    // The files lie one second apart from "a" to "e", so their relative order still decides and
    // keeping two leaves "d" and "e".
    SetModificationTime(dir_.path() + "/" + name, future + (name[0] - 'a'));
  }
  EXPECT_EQ(PruneOldestFiles(dir_.path(), 2), 0);
  EXPECT_EQ(Present(), (std::vector<std::string>{"d", "e", "sub", "link"}));
}

TEST(FileOpsTest, PruneOfAMissingDirectoryDoesNothing) {
  // Here a missing directory counts as success, while CountRegularFiles reports it as -1.
  EXPECT_EQ(PruneOldestFiles("/nonexistent/ravix/lora.data", 50), 0);
}

}  // namespace
