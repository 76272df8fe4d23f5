/*
 * Checks how data, alarm and event records reach their daily files. Each test runs a new
 * DataFileManager on a temporary device root with a fake clock, adds records and then reads the
 * files back as raw bytes, testing every record's check value. The tests cover shared ids,
 * roll-over by size and by date, repair of partial records, buffering while another thread holds
 * the file lock, and failed writes. Alarms are also collected through a handler, since they must
 * be handed on even when they could not be written.
 */
#include "datalog/data_file_manager.h"

#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <atomic>
#include <cerrno>
#include <cinttypes>
#include <cstdio>
#include <ctime>
#include <functional>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "datalog/event_ids.h"
#include "runtime/device_path.h"
#include "runtime/timer.h"
#include "support/temp_dir.h"

namespace {

// Atomic because writer threads read the clock through the manager. Time stands still until a test
// sets it, which makes file names and time stamps exact.
std::atomic<int64_t> fake_now{0};
int64_t FakeClock() { return fake_now.load(); }

// Guards handed_alarms, since alarms are added from several threads in some tests.
std::mutex handed_mutex;
std::vector<AlarmRecord> handed_alarms;
void RecordHandedAlarm(const AlarmRecord& record) {
  std::lock_guard<std::mutex> guard(handed_mutex);
  handed_alarms.push_back(record);
}
// Returns a copy, so the caller can inspect it without holding the mutex.
std::vector<AlarmRecord> HandedAlarms() {
  std::lock_guard<std::mutex> guard(handed_mutex);
  return handed_alarms;
}

// The daily file names follow the local date, so the tests build their times from local fields.
// The year counts from 1900 and the month from 0: 14 November 2023 is stored as 123, 10 and 14.
int64_t LocalSeconds(int year, int month, int day, int hour, int minute, int second) {
  struct tm local {};
  local.tm_year = year - 1900;
  local.tm_mon = month - 1;
  local.tm_mday = day;
  local.tm_hour = hour;
  local.tm_min = minute;
  local.tm_sec = second;
  // Lets mktime find out whether daylight saving time applies on that date.
  local.tm_isdst = -1;
  return static_cast<int64_t>(mktime(&local));
}

// Gives -1 for a missing file, so one comparison tells a missing file from an empty one.
int64_t FileSizeOf(const std::string& path) {
  struct stat info;
  return stat(path.c_str(), &info) == 0 ? static_cast<int64_t>(info.st_size) : -1;
}

// Ids of the records of a file, in file order; fails the test on a damaged record.
std::vector<uint32_t> IdsInFile(const std::string& path, size_t record_size) {
  const std::string bytes = ReadWholeFile(path);
  EXPECT_EQ(bytes.size() % record_size, 0u) << path;
  std::vector<uint32_t> ids;
  // Stops before a partial record at the end, which the size check above has already reported.
  for (size_t offset = 0; offset + record_size <= bytes.size(); offset += record_size) {
    const uint8_t* record = reinterpret_cast<const uint8_t*>(bytes.data()) + offset;
    EXPECT_TRUE(RecordCheckIsValid(record, record_size)) << path << " at " << offset;
    ids.push_back(RecordIdOf(record));
  }
  return ids;
}

class DataFileManagerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The root has to be set before the manager exists, and the clock and handler before the first
    // record, or records would carry the real time and alarms would go uncollected.
    SetDeviceRoot(root_.path());
    MakeDirectories(DataDirectory());
    manager_.reset(new DataFileManager);
    manager_->SetWallClock(&FakeClock);
    manager_->SetAlarmRecordedHandler(&RecordHandedAlarm);
    fake_now = LocalSeconds(2023, 11, 14, 12, 0, 0);
    std::lock_guard<std::mutex> guard(handed_mutex);
    // The list outlives the fixture, so alarms of the previous test have to be dropped here.
    handed_alarms.clear();
  }
  void TearDown() override { SetDeviceRoot(""); }

  std::string DataDirectory() const { return root_.path() + "/home/root/ravix/data"; }
  std::string DataPath(const std::string& name) const { return DataDirectory() + "/" + name; }

  TempDir root_;
  // Declared after root_ and therefore destroyed before it, while the directory still exists.
  std::unique_ptr<DataFileManager> manager_;
};

TEST_F(DataFileManagerTest, RecordsOfEachKindGetConsecutiveIdsInTodaysFiles) {
  // Reading the next id does not use it up. The three kinds share one counter, so the four records
  // below get first_id to first_id + 3 across three files.
  const uint32_t first_id = manager_->GetNextRecordId();
  ASSERT_EQ(manager_->AddDataRecord(0, 7, 1.0f, 2.0f), kOk);
  ASSERT_EQ(manager_->AddAlarmRecord(7, 3, 1.0f, 2.0f), kOk);
  ASSERT_EQ(manager_->AddEventRecord(kEventSoftwareVersion, kEventTypeInformation, 233), kOk);
  // The given time goes into the record only; the file is still chosen by today's date.
  ASSERT_EQ(manager_->AddDataRecord(1600000000, 8, 0.5f, 0.25f), kOk);

  EXPECT_EQ(IdsInFile(DataPath("np.data.20231114"), kDataRecordSize),
            (std::vector<uint32_t>{first_id, first_id + 3}));
  EXPECT_EQ(IdsInFile(DataPath("np.alarms.20231114"), kAlarmRecordSize),
            std::vector<uint32_t>{first_id + 1});
  EXPECT_EQ(IdsInFile(DataPath("np.events.20231114"), kEventRecordSize),
            std::vector<uint32_t>{first_id + 2});

  const std::string data = ReadWholeFile(DataPath("np.data.20231114"));
  DataRecord now_record;
  DataRecord given_time_record;
  ASSERT_TRUE(DecodeDataRecord(reinterpret_cast<const uint8_t*>(data.data()), &now_record));
  ASSERT_TRUE(DecodeDataRecord(reinterpret_cast<const uint8_t*>(data.data()) + kDataRecordSize,
                               &given_time_record));
  EXPECT_EQ(now_record.time, static_cast<uint32_t>(fake_now.load())) << "time 0 means now";
  EXPECT_EQ(given_time_record.time, 1600000000u);

  const std::vector<AlarmRecord> alarms = HandedAlarms();
  ASSERT_EQ(alarms.size(), 1u);
  EXPECT_EQ(alarms[0].id, first_id + 1);
  EXPECT_EQ(alarms[0].alarm_kind, 3u);

  const LogStatistics statistics = manager_->GetLogStatistics();
  EXPECT_EQ(statistics.RecCount, 4u);
  EXPECT_EQ(statistics.NextId, first_id + 4);
}

TEST_F(DataFileManagerTest, FileAboveTheSizeLimitIsRolledOverToItsTimeName) {
  // A file of 102400 bytes holds 4266 whole records, which is 102384 bytes, and 16 odd ones. The
  // odd bytes are cut and one record is added, which gives 4267 * 24 = 102408.
  struct Case {
    int64_t size_before;
    bool rolled;
    int64_t size_after;
  } cases[] = {
      {4266 * 24, false, 4267 * 24},  // 102384 bytes: still appended
      {102400, false, 4267 * 24},     // at the limit: appended after its partial tail is cut
      {102401, true, 24},             // above: moved away, a new file starts
  };
  const std::string path = DataPath("np.data.20231114");
  // A rolled file keeps its daily name and gets the current time in seconds as a suffix.
  char rolled_name[64];
  snprintf(rolled_name, sizeof(rolled_name), ".%" PRId64, fake_now.load());
  const std::string rolled = path + rolled_name;
  for (const Case& c : cases) {
    // The clock does not move between cases, so each would meet the rolled file of the one before
    // if it were not removed.
    unlink(path.c_str());
    unlink(rolled.c_str());
    WriteWholeFile(path, std::string(static_cast<size_t>(c.size_before), 'x'));
    ASSERT_EQ(manager_->AddDataRecord(0, 1, 1.0f, 1.0f), kOk);
    EXPECT_EQ(FileSizeOf(path), c.size_after) << c.size_before;
    EXPECT_EQ(FileSizeOf(rolled), c.rolled ? c.size_before : -1) << c.size_before;
  }

  // Readers ask for the current name the same way.
  unlink(rolled.c_str());
  WriteWholeFile(path, std::string(102401, 'x'));
  std::string current;
  // Asking for the name performs the roll-over itself. The returned path then names a file that
  // does not exist until the next record is written.
  ASSERT_EQ(manager_->GetCurrentFileName(kDataFiles, &current), kOk);
  EXPECT_EQ(current, path);
  EXPECT_EQ(FileSizeOf(path), -1);
  EXPECT_EQ(FileSizeOf(rolled), 102401);
  EXPECT_EQ(manager_->GetCurrentFileName(kDataArchives, &current), kErrBadArgument);
}

TEST_F(DataFileManagerTest, RollOverNeverReplacesAnEarlierRolledFile) {
  const std::string path = DataPath("np.events.20231114");
  char rolled_name[64];
  snprintf(rolled_name, sizeof(rolled_name), ".%" PRId64, fake_now.load());
  WriteWholeFile(path + rolled_name, "earlier roll-over in the same second");
  // 102408 bytes are 4267 whole records, so the file is over the limit with no partial tail to
  // cut.
  WriteWholeFile(path, std::string(102408, 'x'));
  ASSERT_EQ(manager_->AddEventRecord(kEventApplicationStarted, kEventTypeInformation, 0), kOk);
  EXPECT_EQ(ReadWholeFile(path + rolled_name), "earlier roll-over in the same second");
  // The name for this second is taken, so the moved file gets a further ".1".
  EXPECT_EQ(FileSizeOf(path + rolled_name + ".1"), 102408);
  EXPECT_EQ(FileSizeOf(path), 24);
}

TEST_F(DataFileManagerTest, RecordsEitherSideOfMidnightGoToTwoDailyFiles) {
  fake_now = LocalSeconds(2023, 12, 31, 23, 59, 59);
  ASSERT_EQ(manager_->AddDataRecord(0, 1, 1.0f, 1.0f), kOk);
  fake_now = LocalSeconds(2024, 1, 1, 0, 0, 1);
  ASSERT_EQ(manager_->AddDataRecord(0, 1, 2.0f, 2.0f), kOk);
  EXPECT_EQ(FileSizeOf(DataPath("np.data.20231231")), 24);
  EXPECT_EQ(FileSizeOf(DataPath("np.data.20240101")), 24);
}

TEST_F(DataFileManagerTest, TornTailIsCutBeforeTheNextAppend) {
  const std::string path = DataPath("np.data.20231114");
  ASSERT_EQ(manager_->AddDataRecord(0, 1, 1.0f, 1.0f), kOk);
  ASSERT_EQ(manager_->AddDataRecord(0, 2, 1.0f, 1.0f), kOk);
  FILE* file = fopen(path.c_str(), "ab");
  ASSERT_NE(file, nullptr);
  // Ten bytes stand for a record whose write was interrupted. The file of 58 bytes must be cut
  // back to 48 before the next record, or that record and those after it would be out of step.
  fwrite("0123456789", 1, 10, file);
  fclose(file);
  ASSERT_EQ(manager_->AddDataRecord(0, 3, 1.0f, 1.0f), kOk);
  ASSERT_EQ(manager_->AddDataRecord(0, 4, 1.0f, 1.0f), kOk);
  EXPECT_EQ(FileSizeOf(path), 4 * 24);
  const std::vector<uint32_t> ids = IdsInFile(path, kDataRecordSize);
  ASSERT_EQ(ids.size(), 4u);
  // The torn bytes cost no id, so the four records are numbered without a gap.
  for (size_t i = 1; i < ids.size(); ++i) EXPECT_EQ(ids[i], ids[0] + i);
}

// Holds the file lock on its own thread, like a long data push, until the
// writers have given up on it and buffered (at least 3 s, in practice about 4).
class LockHolder {
 public:
  // Returns only once the new thread holds the lock, so a writer started afterwards is sure to
  // find it taken.
  LockHolder(DataFileManager* manager, std::function<bool()> release_when) {
    thread_ = std::thread([manager, release_when, this] {
      manager->Lock();
      locked_ = true;
      // Ends the wait after 20 s if the condition does not come true, so a failing test cannot
      // hang.
      const int64_t give_up = MonotonicMs() + 20000;
      while (!release_when() && MonotonicMs() < give_up) SleepMs(5);
      SleepMs(500);  // a writer that comes next is already waiting
      manager->Unlock();
    });
    while (!locked_) SleepMs(1);
  }
  // Waits until the lock has been released, so after the holder's scope a test can write without
  // delay.
  ~LockHolder() { thread_.join(); }

 private:
  std::atomic<bool> locked_{false};
  std::thread thread_;
};

TEST_F(DataFileManagerTest, RecordsBufferedBehindTheLockAreWrittenFirstAndInOrder) {
  const uint32_t first_id = manager_->GetNextRecordId();
  ErrorCode alarm_result = kOk;
  ErrorCode event_result = kOk;
  {
    // Releases only when both writers have given up, so neither can reach its file during the
    // wait.
    LockHolder holder(manager_.get(), [this] {
      return manager_->BufferedRecordCount(kAlarmFiles) == 1 &&
             manager_->BufferedRecordCount(kEventFiles) == 1;
    });
    const int64_t start = MonotonicMs();
    // The event is written on a second thread so that both writers wait for the lock at the same
    // time.
    std::thread event_writer([&] {
      event_result = manager_->AddEventRecord(kEventAlarmEmailSent, kEventTypeInformation, 0);
    });
    alarm_result = manager_->AddAlarmRecord(9, 2, 5.0f, 50.0f);
    event_writer.join();
    EXPECT_GE(MonotonicMs() - start, 3000);
    EXPECT_EQ(manager_->BufferedRecordCount(kAlarmFiles), 1u);
    EXPECT_EQ(manager_->BufferedRecordCount(kEventFiles), 1u);
    EXPECT_EQ(HandedAlarms().size(), 1u) << "a buffered alarm is still handed over";
  }
  // The time-out code here means that the record is buffered, not that it is lost.
  EXPECT_EQ(alarm_result, static_cast<ErrorCode>(ETIMEDOUT));
  EXPECT_EQ(event_result, static_cast<ErrorCode>(ETIMEDOUT));
  EXPECT_FALSE(root_.Exists("home/root/ravix/data/np.alarms.20231114"));

  ASSERT_EQ(manager_->AddAlarmRecord(9, 1, 6.0f, 60.0f), kOk);
  const std::vector<uint32_t> alarm_ids = IdsInFile(DataPath("np.alarms.20231114"), kAlarmRecordSize);
  const std::vector<uint32_t> event_ids = IdsInFile(DataPath("np.events.20231114"), kEventRecordSize);
  ASSERT_EQ(alarm_ids.size(), 2u);
  ASSERT_EQ(event_ids.size(), 1u) << "the next write of any kind empties every buffer";
  // The two writers race for their ids, so either may have the lower one; only the pair is
  // certain.
  EXPECT_EQ((std::set<uint32_t>{alarm_ids[0], event_ids[0]}),
            (std::set<uint32_t>{first_id, first_id + 1}));
  // The new alarm comes after the buffered one in the file, which keeps the ids in rising order.
  EXPECT_EQ(alarm_ids[1], first_id + 2);
  EXPECT_EQ(manager_->BufferedRecordCount(kAlarmFiles) + manager_->BufferedRecordCount(kEventFiles),
            0u);
  EXPECT_EQ(manager_->GetLogStatistics().RecCount, 3u);
}

TEST_F(DataFileManagerTest, FlushAtStopWritesARecordStillBuffered) {
  {
    // The condition is met as soon as the event is buffered, but the holder keeps the lock a
    // little longer, so Flush has to wait for it.
    LockHolder holder(manager_.get(),
                      [this] { return manager_->BufferedRecordCount(kEventFiles) == 1; });
    EXPECT_EQ(manager_->AddEventRecord(kEventRestartCommand, kEventTypeInformation, 0),
              static_cast<ErrorCode>(ETIMEDOUT));
    // The holder lets go while the flush waits for the lock.
    EXPECT_EQ(manager_->Flush(), kOk);
  }
  EXPECT_EQ(IdsInFile(DataPath("np.events.20231114"), kEventRecordSize).size(), 1u);
  EXPECT_EQ(manager_->BufferedRecordCount(kEventFiles), 0u);
}

TEST_F(DataFileManagerTest, UnopenableFileLosesTheRecordButNotTheAlarm) {
  // Without the directory no file can be opened. Unlike a lock time-out, this leaves nothing in
  // the buffer.
  ASSERT_EQ(rmdir(DataDirectory().c_str()), 0);
  EXPECT_EQ(manager_->AddAlarmRecord(4, 5, 1.0f, 1.0f), kErrCannotOpenDirectory);
  EXPECT_EQ(manager_->AddDataRecord(0, 4, 1.0f, 1.0f), kErrCannotOpenDirectory);
  EXPECT_EQ(HandedAlarms().size(), 1u);
  EXPECT_EQ(manager_->BufferedRecordCount(kAlarmFiles), 0u);

  MakeDirectories(DataDirectory());
  // Read after the failures, so the test does not depend on whether the two lost records used up
  // ids.
  const uint32_t next_id = manager_->GetNextRecordId();
  ASSERT_EQ(manager_->AddDataRecord(0, 4, 1.0f, 1.0f), kOk);
  EXPECT_EQ(IdsInFile(DataPath("np.data.20231114"), kDataRecordSize),
            std::vector<uint32_t>{next_id});
}

// The file size limit makes the kernel refuse part of an append.
class FileSizeLimit {
 public:
  explicit FileSizeLimit(rlim_t bytes) {
    // By default SIGXFSZ ends the process. When it is ignored, a write beyond the limit comes up
    // short or fails, and the manager can report it.
    old_handler_ = signal(SIGXFSZ, SIG_IGN);
    getrlimit(RLIMIT_FSIZE, &old_limit_);
    struct rlimit limit = old_limit_;
    // Only the soft limit is lowered, so the destructor can raise it again without special rights.
    // The limit holds for the whole process, so its scope should stay small.
    limit.rlim_cur = bytes;
    setrlimit(RLIMIT_FSIZE, &limit);
  }
  ~FileSizeLimit() {
    // The limit goes back first; otherwise a write could meet it with the old signal handling in
    // place.
    setrlimit(RLIMIT_FSIZE, &old_limit_);
    signal(SIGXFSZ, old_handler_);
  }

 private:
  struct rlimit old_limit_ {};
  void (*old_handler_)(int) = nullptr;
};

TEST_F(DataFileManagerTest, ShortWriteIsReportedAndCutBack) {
  const std::string path = DataPath("np.data.20231114");
  ASSERT_EQ(manager_->AddDataRecord(0, 1, 1.0f, 1.0f), kOk);
  ASSERT_EQ(manager_->AddDataRecord(0, 2, 1.0f, 1.0f), kOk);
  {
    // Two records take 48 bytes, so the limit of 58 lets through 10 of the 24 bytes of the third.
    FileSizeLimit limit(2 * 24 + 10);
    EXPECT_EQ(manager_->AddDataRecord(0, 3, 1.0f, 1.0f), kErrWriteFailed);
  }
  // The 10 bytes must be gone at once, not only when the next record is added.
  EXPECT_EQ(FileSizeOf(path), 2 * 24);
  ASSERT_EQ(manager_->AddDataRecord(0, 4, 1.0f, 1.0f), kOk);
  EXPECT_EQ(IdsInFile(path, kDataRecordSize).size(), 3u);
}

TEST_F(DataFileManagerTest, ConcurrentWritersGetUniqueIdsThatGrowAlongEveryFile) {
  constexpr int kWriters = 4;
  constexpr int kRecordsEach = 60;
  const uint32_t first_id = manager_->GetNextRecordId();
  std::vector<std::thread> writers;
  for (int w = 0; w < kWriters; ++w) {
    writers.emplace_back([this, w] {
      for (int i = 0; i < kRecordsEach; ++i) {
        // Mixes the kinds so that the threads compete for the shared counter and for the same
        // files. Each writer adds 20 records of each kind.
        switch ((w + i) % 3) {
          case 0: manager_->AddDataRecord(0, w, 1.0f, 1.0f); break;
          case 1: manager_->AddAlarmRecord(w, 1, 1.0f, 1.0f); break;
          default: manager_->AddEventRecord(kEventContactAdded, kEventTypeInformation, w); break;
        }
      }
    });
  }
  for (std::thread& writer : writers) writer.join();

  std::set<uint32_t> all_ids;
  const struct {
    const char* name;
    size_t record_size;
  } files[] = {{"np.data.20231114", kDataRecordSize},
               {"np.alarms.20231114", kAlarmRecordSize},
               {"np.events.20231114", kEventRecordSize}};
  for (const auto& file : files) {
    const std::vector<uint32_t> ids = IdsInFile(DataPath(file.name), file.record_size);
    // Rising ids within a file show that records are appended in the order in which their ids were
    // given out.
    for (size_t i = 1; i < ids.size(); ++i) EXPECT_LT(ids[i - 1], ids[i]) << file.name;
    all_ids.insert(ids.begin(), ids.end());
  }
  // 240 different ids whose lowest is first_id and highest is first_id + 239 leave no room for a
  // gap.
  ASSERT_EQ(all_ids.size(), static_cast<size_t>(kWriters * kRecordsEach));
  EXPECT_EQ(*all_ids.begin(), first_id);
  EXPECT_EQ(*all_ids.rbegin(), first_id + kWriters * kRecordsEach - 1);
}

TEST_F(DataFileManagerTest, CountersContinueAboveTheHighestIdOnDisk) {
  // An earlier run left ids up to 5000; the counter of this run starts lower.
  uint8_t bytes[kEventRecordSize];
  // One valid record in yesterday's file, so the highest id can be found only by looking beyond
  // today's files.
  EventRecord old_event;
  old_event.id = 5000;
  old_event.time = 1699000000;
  EncodeEventRecord(old_event, bytes);
  WriteWholeFile(DataPath("np.events.20231113"), std::string(reinterpret_cast<char*>(bytes),
                                                             sizeof(bytes)));
  // Scans the files and moves the counter on. Without this call the new event could get an id that
  // is already on disk.
  ASSERT_EQ(manager_->CalcDataLogInfo(), kOk);
  EXPECT_EQ(manager_->GetNextRecordId(), 5001u);
  ASSERT_EQ(manager_->AddEventRecord(kEventApplicationStarted, kEventTypeInformation, 0), kOk);
  EXPECT_EQ(IdsInFile(DataPath("np.events.20231114"), kEventRecordSize),
            std::vector<uint32_t>{5001});
}

TEST_F(DataFileManagerTest, NoFilesGiveTheEmptyStatistics) {
  ASSERT_EQ(manager_->CalcDataLogInfo(), kOk);
  const LogStatistics statistics = manager_->GetLogStatistics();
  // With no record to lower it, FirstId is the largest 32-bit signed value, and numbering starts
  // at 1.
  EXPECT_EQ(statistics.FirstId, 2147483647u);
  EXPECT_EQ(statistics.RecCount, 0u);
  EXPECT_EQ(statistics.NextId, 1u);
  EXPECT_EQ(manager_->GetNextRecordId(), 1u);
}

}  // namespace
