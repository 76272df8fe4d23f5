/*
 * Tests the cleaner that frees disk space by deleting the oldest data file when too little is
 * left. Free space is supplied by an injected function, and file ages are set explicitly, so the
 * outcome does not depend on the real disk or on creation order. The tests cover the threshold,
 * the search through subdirectories, symbolic links, failures to read the free space, and the lock
 * shared with other users of the data files. A separate test checks the arithmetic that turns file
 * system statistics into bytes.
 */
#include "app/data_files_cleaner.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <atomic>
#include <cerrno>
#include <memory>
#include <string>
#include <thread>

#include "support/active_root_test.h"
#include "support/temp_dir.h"

namespace {

// Lives outside the fixture because the injected function is a plain function pointer target. It
// must be set before the cleaner runs, and is atomic as one test runs the cleaner on a second
// thread.
std::atomic<uint64_t> injected_free_bytes{0};

int InjectedFreeSpace(const std::string& /*path*/, uint64_t* free_bytes) {
  *free_bytes = injected_free_bytes.load();
  return 0;
}

int FailingFreeSpace(const std::string& /*path*/, uint64_t* /*free_bytes*/) {
  errno = EACCES;
  return -1;
}

class DataFilesCleanerTest : public ActiveRootTest {
 protected:
  void SetUp() override {
    ActiveRootTest::SetUp();
    files_.reset(new DataFileManager());
  }

  // A data file (board path below the data directory) last modified at `modified_s`.
  std::string WriteDataFile(const std::string& relative, time_t modified_s) {
    const std::string board_path = std::string(board::kDataDirectory) + "/" + relative;
    root_.WriteFile(board_path, "records");
    SetModified(root_.PathOf(board_path), modified_s);
    return board_path;
  }

  static void SetModified(const std::string& path, time_t modified_s) {
    // The two entries are the access and modification times. AT_SYMLINK_NOFOLLOW stamps a link
    // itself, where following it would change the target's time instead.
    const struct timespec times[2] = {{modified_s, 0}, {modified_s, 0}};
    ASSERT_EQ(utimensat(AT_FDCWD, path.c_str(), times, AT_SYMLINK_NOFOLLOW), 0) << path;
  }

  void RunCheck(uint64_t free_bytes) {
    injected_free_bytes.store(free_bytes);
    DataFilesCleaner cleaner(files_.get(), InjectedFreeSpace);
    cleaner.RunCheck();
  }

  std::unique_ptr<DataFileManager> files_;
};

// The limit is 30 * 1024 * 1024 = 31457280 bytes: exactly that much is enough, and one byte less
// triggers a deletion.
TEST_F(DataFilesCleanerTest, DeletesTheOldestFileOnlyBelowThirtyMebibytes) {
  struct Case {
    uint64_t free_bytes;
    bool deletes;
  } cases[] = {
      {31457280, false},
      {31457279, true},
      {0, true},
      {5ULL << 30, false},  // more than 32 bits of free space
  };
  for (const Case& c : cases) {
    // Both files are written again for each case, so a deletion in one case does not affect the
    // next. One check removes at most one file, so the newer one must remain even with 0 bytes
    // free.
    const std::string newer = WriteDataFile("events_20240702.bin", 2000000000);
    const std::string oldest = WriteDataFile("events_20240701.bin", 1000000000);
    RunCheck(c.free_bytes);
    EXPECT_EQ(root_.Exists(oldest), !c.deletes) << c.free_bytes;
    EXPECT_TRUE(root_.Exists(newer)) << c.free_bytes;
  }
}

TEST_F(DataFilesCleanerTest, FindsTheOldestFileInASubdirectory) {
  const std::string top = WriteDataFile("data_20240701.bin", 1500000000);
  const std::string nested = WriteDataFile("archive/2023/data_20230101.bin", 1200000000);
  const std::string newer_nested = WriteDataFile("archive/data_20240101.bin", 1400000000);
  // Ages are compared across directory levels: 1200000000 two levels down is older than 1400000000
  // one level down and 1500000000 at the top.
  RunCheck(1024);
  EXPECT_FALSE(root_.Exists(nested));
  EXPECT_TRUE(root_.Exists(top));
  EXPECT_TRUE(root_.Exists(newer_nested));
  EXPECT_TRUE(LogHas("APP: Oldest file removed."));
}

TEST_F(DataFilesCleanerTest, NeverFollowsOrDeletesASymbolicLink) {
  TempDir outside;
  outside.WriteFile("precious.bin", "not ours");
  outside.WriteFile("elsewhere/old.bin", "not ours either");
  // The targets get very old times, so following either link would make an outside file the oldest
  // candidate.
  SetModified(outside.path() + "/precious.bin", 100);
  SetModified(outside.path() + "/elsewhere/old.bin", 100);
  const std::string data = root_.PathOf(board::kDataDirectory);
  ASSERT_EQ(symlink((outside.path() + "/precious.bin").c_str(), (data + "/link.bin").c_str()), 0);
  ASSERT_EQ(symlink((outside.path() + "/elsewhere").c_str(), (data + "/linked_dir").c_str()), 0);
  // The link itself is older than the regular file, so counting links as files would select it
  // first.
  SetModified(data + "/link.bin", 50);
  const std::string own = WriteDataFile("data_20240701.bin", 1500000000);

  RunCheck(1024);
  EXPECT_FALSE(root_.Exists(own)) << "the only regular file is the oldest one";
  struct stat info;
  EXPECT_EQ(lstat((data + "/link.bin").c_str(), &info), 0);
  EXPECT_TRUE(outside.Exists("precious.bin"));
  EXPECT_TRUE(outside.Exists("elsewhere/old.bin"));

  RunCheck(1024);  // only links are left: nothing to delete
  EXPECT_EQ(lstat((data + "/link.bin").c_str(), &info), 0);
  EXPECT_TRUE(outside.Exists("precious.bin"));
}

TEST_F(DataFilesCleanerTest, EmptyDataDirectoryStartsCleaningAndDeletesNothing) {
  // Zero free bytes starts the cleaner, but the search finds no candidate, so it must finish
  // without naming an oldest file.
  RunCheck(0);
  EXPECT_TRUE(LogHas("APP: Minimum free disk space reached. Start cleaner [Data Files] ..."));
  EXPECT_FALSE(LogHas("APP: Oldest file:"));
  EXPECT_TRUE(LogHas("APP: Data Files Cleaner Finished"));
}

TEST_F(DataFilesCleanerTest, UnknownFreeSpaceIsReportedAndDeletesNothing) {
  const std::string file = WriteDataFile("data_20240701.bin", 1500000000);
  // Unknown free space must not be treated as zero, which would delete the file.
  DataFilesCleaner cleaner(files_.get(), FailingFreeSpace);
  cleaner.RunCheck();
  EXPECT_TRUE(root_.Exists(file));
  EXPECT_TRUE(LogHas("APP: Failed get free space for '" + root_.PathOf("/home/root/ravix/") +
                     "'. errno = " + std::to_string(EACCES)));
}

// A record file is never deleted while another task holds the file lock.
TEST_F(DataFilesCleanerTest, DeletesOnlyWhileHoldingTheFileLock) {
  const std::string file = WriteDataFile("data_20240701.bin", 1500000000);
  // The test thread holds the lock, so the cleaner has to run on another thread to be made to wait
  // for it.
  ASSERT_EQ(files_->Lock(), kOk);
  injected_free_bytes.store(0);
  std::thread check([this] {
    DataFilesCleaner cleaner(files_.get(), InjectedFreeSpace);
    cleaner.RunCheck();
  });
  // This line is logged before the deletion, so it shows that the cleaner has chosen the file
  // while the lock still keeps it on disk.
  EXPECT_TRUE(root_.WaitForLogLine("APP: Delete it", 5000));
  EXPECT_TRUE(root_.Exists(file));
  // Unlocking must come before join, because the cleaner cannot finish while it waits for the
  // lock. The final check needs the join to be sure the deletion is over.
  ASSERT_EQ(files_->Unlock(), kOk);
  check.join();
  EXPECT_FALSE(root_.Exists(file));
}

TEST(AvailableBytesTest, CountsFragmentsInSixtyFourBits) {
  struct statvfs stats {};
  stats.f_bsize = 65536;  // the preferred I/O size, not the unit of the counts
  stats.f_frsize = 4096;
  // (1048576 + 1) * 4096 = 4294971392. A 32-bit product would wrap to 4096, and multiplying by
  // f_bsize would give 16 times too much.
  stats.f_bavail = (1UL << 20) + 1;  // 4 GiB and one block
  EXPECT_EQ(AvailableBytes(stats), 4294971392ULL);
}

}  // namespace
