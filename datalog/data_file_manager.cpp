/*
 * Appends data, alarm and event records to a daily file per kind and keeps them in memory while
 * the files are busy. The Add methods encode a record and hand it to AddRecord, which takes the
 * file lock, collects the buffered records, gives the new one its id and writes through
 * WriteRecords, WriteKind and AppendToFile. file_lock_ covers this file work, while state_mutex_
 * guards ids, buffers and statistics, is held for short steps without file access, and is taken
 * after file_lock_ when both are needed. Buffered records that cannot be written return to their
 * buffer for the next write or Flush. CalcDataLogInfo rebuilds the statistics and the next id from
 * the files on disk.
 */
#include "datalog/data_file_manager.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cinttypes>
#include <cstdio>
#include <ctime>
#include <utility>

#include "runtime/device_path.h"
#include "runtime/logger.h"

namespace {

// Names of the kinds 0-2 in log lines.
constexpr const char* kKindLabels[kCurrentFileKindCount] = {"DATA", "ALARM", "EVENT"};
constexpr const char* kNewRecordTexts[kCurrentFileKindCount] = {"DATA record", "alarm", "event"};

// Roll-overs within one second would otherwise share a name, and a rename
// onto an existing file replaces it.
constexpr int kMaxRollOverSuffix = 1000;

int64_t SystemWallClockSeconds() {
  struct timespec now;
  clock_gettime(CLOCK_REALTIME, &now);
  return static_cast<int64_t>(now.tv_sec);
}

// localtime_r fills the caller's own structure, so threads do not share a result. The braces leave
// zeros if the conversion fails.
struct tm LocalTime(int64_t seconds) {
  const time_t time = static_cast<time_t>(seconds);
  struct tm local {};
  localtime_r(&time, &local);
  return local;
}

// lstat also finds a symbolic link whose target is gone; a rename would replace that link, so its
// name counts as taken.
bool PathExists(const std::string& path) {
  struct stat info;
  return lstat(path.c_str(), &info) == 0;
}

// "<path>.<now>", or with a further ".<n>" when that name is taken; empty
// when every candidate is taken.
std::string FreeRollOverName(const std::string& path, int64_t now) {
  char suffix[40];
  snprintf(suffix, sizeof(suffix), ".%" PRId64, now);
  const std::string base = path + suffix;
  if (!PathExists(base)) return base;
  // With the plain name taken, the suffixes 1 to 999 are tried in turn: "<path>.1700000000.1",
  // then ".2" and so on.
  for (int n = 1; n < kMaxRollOverSuffix; ++n) {
    const std::string candidate = base + "." + std::to_string(n);
    if (!PathExists(candidate)) return candidate;
  }
  return std::string();
}

// Writes all bytes unless the file refuses them; the number written.
size_t WriteFully(int fd, const uint8_t* bytes, size_t count) {
  size_t done = 0;
  while (done < count) {
    const ssize_t wrote = write(fd, bytes + done, count - done);
    // A signal arrived before any byte was written, so the same piece is tried again.
    if (wrote < 0 && errno == EINTR) continue;
    // A result of 0 ends the loop as an error does; trying again could go on forever. A short
    // write instead moves done forward, and the next round sends the rest.
    if (wrote <= 0) break;
    done += static_cast<size_t>(wrote);
  }
  return done;
}

void LogLocalTime(const char* name, const struct tm& time) {
  LogDebug("DFM: %s = %04d-%02d-%02d %02d-%02d-%02d", name, time.tm_year + 1900, time.tm_mon + 1,
           time.tm_mday, time.tm_hour, time.tm_min, time.tm_sec);
}

}  // namespace

// The directory is mapped once here, so the device root must be set before. Ids start at the
// current clock seconds until CalcDataLogInfo replaces them with the id after the last one found.
// The buffers are indexed by kind, so their order must match the kind constants.
DataFileManager::DataFileManager()
    : data_directory_(MapDevicePath(kDataDirectoryBoardPath)),
      next_record_id_(static_cast<uint32_t>(SystemWallClockSeconds())),
      buffers_{{kKindLabels[kDataFiles], kDataRecordSize, kBufferCapacity},
               {kKindLabels[kAlarmFiles], kAlarmRecordSize, kBufferCapacity},
               {kKindLabels[kEventFiles], kEventRecordSize, kBufferCapacity}} {
  if (file_lock_.InitResult() != 0) LogError("DFM: Failed to INIT file lock mutex.\n");
}

int64_t DataFileManager::NowSeconds() const {
  // Loaded once into a local, so the pointer that is checked is also the one called, even if
  // another thread changes it in between.
  const WallClock clock = wall_clock_.load();
  return clock != nullptr ? clock() : SystemWallClockSeconds();
}

ErrorCode DataFileManager::AddDataRecord(uint32_t record_time, int32_t tag_id, float raw_value,
                                         float calculated_value) {
  DataRecord record;
  // A time of 0 asks for the current time. The id is left out here because AddRecord stamps it
  // into the encoded bytes.
  record.time = record_time != 0 ? record_time : static_cast<uint32_t>(NowSeconds());
  record.tag_id = tag_id;
  record.raw_value = raw_value;
  record.calculated_value = calculated_value;
  uint8_t bytes[kDataRecordSize];
  EncodeDataRecord(record, bytes);
  return AddRecord(kDataFiles, bytes);
}

ErrorCode DataFileManager::AddAlarmRecord(int32_t tag_id, uint32_t alarm_kind, float raw_value,
                                          float calculated_value) {
  AlarmRecord record;
  record.time = static_cast<uint32_t>(NowSeconds());
  record.tag_id = tag_id;
  record.raw_value = raw_value;
  record.calculated_value = calculated_value;
  record.alarm_kind = alarm_kind;
  uint8_t bytes[kAlarmRecordSize];
  EncodeAlarmRecord(record, bytes);
  const ErrorCode result = AddRecord(kAlarmFiles, bytes);
  // AddRecord stamps the id into the bytes whether it writes or buffers the record, so it is read
  // back from there for the handler. By now the file lock is released, and a slow handler does not
  // hold up other writers.
  record.id = RecordIdOf(bytes);
  // An alarm reaches its contacts even when its record could not be written.
  HandOverAlarm(record);
  return result;
}

ErrorCode DataFileManager::AddEventRecord(uint32_t event_id, uint32_t event_type, uint32_t value) {
  EventRecord record;
  record.time = static_cast<uint32_t>(NowSeconds());
  record.event_id = event_id;
  record.event_type = event_type;
  record.value = value;
  uint8_t bytes[kEventRecordSize];
  EncodeEventRecord(record, bytes);
  return AddRecord(kEventFiles, bytes);
}

// The record's id is given here, in the same step that fixes its place in
// the write order, so that ids grow along every file.
ErrorCode DataFileManager::AddRecord(int kind, uint8_t* record) {
  LogDebug("DFM: Add new %s", kNewRecordTexts[kind]);
  const ErrorCode lock_result = TryLock(kLockWaitMs);
  if (lock_result != kOk) {
    LogDebug("DFM: Add new %s record to BUFFER", kKindLabels[kind]);
    // The record is kept, yet the caller still gets the lock's error code, so a non-zero result
    // does not by itself mean a lost record.
    BufferRecord(kind, record);
    return lock_result;
  }
  PendingRecords pending;
  {
    // Emptying the buffers and drawing the id under one hold of the mutex keeps the order. With 41
    // and 42 buffered, this record gets 43 and is written after them; one buffered by another
    // thread a moment later gets 44 and waits for the next write.
    std::lock_guard<std::mutex> guard(state_mutex_);
    TakePending(&pending);
    StampRecordId(record, GetRecordSize(kind), next_record_id_++);
  }
  const ErrorCode result = WriteRecords(kind, record, &pending);
  Unlock();
  return result;
}

// Runs without the file lock. Id and append share one hold of the mutex, so records stand in the
// buffer in the order of their ids.
void DataFileManager::BufferRecord(int kind, uint8_t* record) {
  std::lock_guard<std::mutex> guard(state_mutex_);
  StampRecordId(record, GetRecordSize(kind), next_record_id_++);
  buffers_[kind].Append(record);
}

// Called with state_mutex_ held.
void DataFileManager::TakePending(PendingRecords* pending) {
  // Takes the records of all kinds, not just the caller's, so whichever write gets the file lock
  // first also clears the backlog of the others.
  for (int kind = 0; kind < kCurrentFileKindCount; ++kind) {
    pending->bytes[kind] = buffers_[kind].TakeAll();
  }
}

// The caller must hold the file lock. A null own_record means there are only buffered records to
// write, as in Flush. Kinds are independent: a failure in one does not stop the next.
ErrorCode DataFileManager::WriteRecords(int own_kind, const uint8_t* own_record,
                                        PendingRecords* pending) {
  WrittenRecords written;
  ErrorCode own_result = kOk;
  ErrorCode buffered_result = kOk;
  for (int kind = 0; kind < kCurrentFileKindCount; ++kind) {
    const uint8_t* own = (own_record != nullptr && kind == own_kind) ? own_record : nullptr;
    std::vector<uint8_t>& buffered = pending->bytes[kind];
    // A kind with nothing to write is skipped, so no empty file is created for it, and WriteKind
    // can count on at least one record.
    if (buffered.empty() && own == nullptr) continue;
    const ErrorCode result = WriteKind(kind, buffered, own, &written);
    if (result == kOk) continue;
    if (own != nullptr) {
      own_result = result;
    } else if (buffered_result == kOk) {
      buffered_result = result;
    }
    std::lock_guard<std::mutex> guard(state_mutex_);
    // Puts back just what came from the buffer. The caller's own record is not added; its failure
    // is told through the result.
    buffers_[kind].PutBack(std::move(buffered));
  }
  NoteWritten(written);
  // A caller that brought a record hears about that record's file alone. Without one, the first
  // failure among the buffered kinds is returned.
  return own_record != nullptr ? own_result : buffered_result;
}

ErrorCode DataFileManager::WriteKind(int kind, const std::vector<uint8_t>& buffered,
                                     const uint8_t* own_record, WrittenRecords* written) {
  const size_t record_size = GetRecordSize(kind);
  // The name comes from the time of writing, so records buffered before midnight and written after
  // it go into the new day's file.
  const std::string path = TodaysFilePath(kind);
  LogDebug("DFM: Open %s file [%s]", kKindLabels[kind], path.c_str());
  // Works on a copy, because WriteRecords needs the buffered bytes unchanged to put them back
  // after a failure.
  std::vector<uint8_t> bytes(buffered);
  if (!buffered.empty()) {
    LogDebug("DFM: Add records from buffer [%d records]",
             static_cast<int>(buffered.size() / record_size));
  }
  if (own_record != nullptr) bytes.insert(bytes.end(), own_record, own_record + record_size);
  const ErrorCode result = AppendToFile(kind, path, bytes);
  if (result != kOk) return result;
  // Ids grow along the bytes, so the last record is the newest. This needs at least one record,
  // which WriteRecords ensures.
  const uint8_t* newest = bytes.data() + bytes.size() - record_size;
  // All kinds share one result, and the highest id wins: if the data file ends at 43 and the alarm
  // file at 41, the time of 43 is kept.
  if (written->count == 0 || RecordIdOf(newest) > written->newest_id) {
    written->newest_id = RecordIdOf(newest);
    written->newest_time = RecordTimeOf(newest);
  }
  written->count += static_cast<uint32_t>(bytes.size() / record_size);
  return kOk;
}

// Appends whole records; a torn tail is cut off first and a failed append is
// cut back, so the file never holds part of a record.
ErrorCode DataFileManager::AppendToFile(int kind, const std::string& path,
                                        const std::vector<uint8_t>& bytes) {
  const char* label = kKindLabels[kind];
  int fd = -1;
  int64_t size = 0;
  const ErrorCode open_result = OpenForAppend(kind, path, &fd, &size);
  if (open_result != kOk) return open_result;
  const int64_t record_size = static_cast<int64_t>(GetRecordSize(kind));
  // Rounds down to whole records: with 24-byte records, a size of 100 gives 100 - 4 = 96.
  const int64_t whole = size - size % record_size;
  if (whole != size) {
    LogError("DFM: %s FILE [%s] ends in a partial record. Cut from %ld to %ld bytes.", label,
             path.c_str(), static_cast<long>(size), static_cast<long>(whole));
    // If the tail cannot be cut, nothing is appended: records after a partial one would no longer
    // start at a multiple of the record size.
    if (ftruncate(fd, static_cast<off_t>(whole)) != 0) {
      LogError("DFM: Cannot cut %s FILE [%s]. errno = %d", label, path.c_str(), errno);
      close(fd);
      return kErrWriteFailed;
    }
  }
  ErrorCode result = kOk;
  const size_t wrote = WriteFully(fd, bytes.data(), bytes.size());
  if (wrote != bytes.size()) {
    LogError("DFM: Write %s FILE [%s] failed. nWrote = %d of %d, errno = %d", label, path.c_str(),
             static_cast<int>(wrote), static_cast<int>(bytes.size()), errno);
    // The file ended at whole before this append, so cutting there removes exactly the new bytes:
    // 30 of 48 bytes written after 96 leave 126, cut back to 96. With nothing written there is
    // nothing to cut.
    if (wrote > 0 && ftruncate(fd, static_cast<off_t>(whole)) != 0) {
      LogError("DFM: Cannot cut %s FILE [%s]. errno = %d", label, path.c_str(), errno);
    }
    result = kErrWriteFailed;
  }
  // A failed close is logged but leaves the result alone, so the records are not put back and
  // written twice.
  if (close(fd) != 0) {
    LogError("DFM: Close %s FILE [%s] failed. errno = %d", label, path.c_str(), errno);
  }
  return result;
}

// On success the caller owns the descriptor and must close it; on failure none is left open.
// O_CREAT makes the day's file at its first record, and O_APPEND keeps writes at the end.
ErrorCode DataFileManager::OpenWithSize(int kind, const std::string& path, int* fd,
                                        int64_t* size) {
  *fd = open(path.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0666);
  if (*fd < 0) {
    LogError("DFM: Cannot open %s FILE [%s]. errno = %d", kKindLabels[kind], path.c_str(), errno);
    return kErrCannotOpenDirectory;
  }
  struct stat info;
  if (fstat(*fd, &info) != 0) {
    LogError("DFM: Cannot get size of %s FILE [%s]. errno = %d", kKindLabels[kind], path.c_str(),
             errno);
    close(*fd);
    return kErrWriteFailed;
  }
  *size = static_cast<int64_t>(info.st_size);
  return kOk;
}

// Opens today's file for appending with its size; a file above the limit is
// rolled over first and a new one opened. The size comes from the open file,
// so a write costs no separate look-up of the path.
ErrorCode DataFileManager::OpenForAppend(int kind, const std::string& path, int* fd,
                                         int64_t* size) {
  const ErrorCode result = OpenWithSize(kind, path, fd, size);
  if (result != kOk || *size <= kRollOverSize) return result;
  // After a failed roll-over the oversized file is written on.
  if (!RollOver(path, *size)) return kOk;
  // The descriptor follows the renamed file, so it is closed and the path opened again, which
  // creates a fresh file under the daily name.
  close(*fd);
  return OpenWithSize(kind, path, fd, size);
}

std::string DataFileManager::TodaysFilePath(int kind) const {
  return data_directory_ + "/" + DailyFileName(kind, LocalTime(NowSeconds()));
}

ErrorCode DataFileManager::GetCurrentFileName(int kind, std::string* path) {
  if (kind < 0 || kind >= kCurrentFileKindCount) return kErrBadArgument;
  *path = TodaysFilePath(kind);
  struct stat info;
  // A missing file is not an error, and the path is returned either way. The outcome of the
  // roll-over does not matter, since the daily name stays the same.
  if (stat(path->c_str(), &info) == 0 && static_cast<int64_t>(info.st_size) > kRollOverSize) {
    RollOver(*path, static_cast<int64_t>(info.st_size));
  }
  return kOk;
}

bool DataFileManager::RollOver(const std::string& path, int64_t size) {
  LogDebug("DFM: Size of current file is too big: %ld bytes.", static_cast<long>(size));
  const std::string target = FreeRollOverName(path, NowSeconds());
  LogDebug("DFM: Current file: %s.", path.c_str());
  LogDebug("DFM: Move to     : %s.", target.c_str());
  // No system call has failed when no name is free, so errno is set by hand to give the log line
  // below a meaningful number.
  if (target.empty()) errno = EEXIST;
  if (target.empty() || rename(path.c_str(), target.c_str()) != 0) {
    LogError("DFM: Failed move current data file to new location. errno = %d", errno);
    return false;
  }
  return true;
}

// Adds to the running totals after a write; a call that wrote nothing leaves EndTime as it was.
// NextId also counts ids already given to records still in the buffers.
void DataFileManager::NoteWritten(const WrittenRecords& written) {
  if (written.count == 0) return;
  const struct tm newest_time = LocalTime(written.newest_time);
  std::lock_guard<std::mutex> guard(state_mutex_);
  statistics_.NextId = next_record_id_;
  statistics_.RecCount += written.count;
  statistics_.EndTime = newest_time;
}

// Looks at the counts first, so with empty buffers it neither waits for the file lock nor opens a
// file. On a failed lock the records stay buffered.
ErrorCode DataFileManager::Flush() {
  if (BufferedRecordCount(kDataFiles) + BufferedRecordCount(kAlarmFiles) +
          BufferedRecordCount(kEventFiles) == 0) {
    return kOk;
  }
  const ErrorCode lock_result = TryLock(kLockWaitMs);
  if (lock_result != kOk) {
    LogError("DFM: Buffered records not written. ec = %d", static_cast<int>(lock_result));
    return lock_result;
  }
  PendingRecords pending;
  {
    std::lock_guard<std::mutex> guard(state_mutex_);
    TakePending(&pending);
  }
  const ErrorCode result = WriteRecords(-1, nullptr, &pending);
  Unlock();
  return result;
}

// Writes the buffers, scans the directory and replaces the statistics. If the lock cannot be had,
// the scan still runs but the buffers are left alone, and the result is kOk in both cases.
ErrorCode DataFileManager::CalcDataLogInfo() {
  LogDebug("DFM: CalcDataLogInfo.");
  const ErrorCode lock_result = TryLock(kLockWaitMs);
  if (lock_result == kOk) {
    // Buffered records get their place on disk before the scan counts them.
    PendingRecords pending;
    {
      std::lock_guard<std::mutex> guard(state_mutex_);
      TakePending(&pending);
    }
    WriteRecords(-1, nullptr, &pending);
  }
  ApplySummary(SummarizeLogFiles(data_directory_));
  // Released after ApplySummary, so no other record can go through this manager's files between
  // the scan and the new next id.
  if (lock_result == kOk) Unlock();
  LogDebug("DFM: Set Values");
  LogStatisticsValues();
  return kOk;
}

void DataFileManager::ApplySummary(const LogFileSummary& summary) {
  // When the scan found no records, both times stay zeroed and the next id starts from 0 + 1 = 1.
  const bool found = summary.first_id != LogFileSummary::kNoFirstId || summary.last_id != 0;
  const struct tm start_time = found ? LocalTime(summary.first_time) : tm{};
  const struct tm end_time = found ? LocalTime(summary.last_time) : tm{};
  std::lock_guard<std::mutex> guard(state_mutex_);
  uint32_t next_id = summary.last_id + 1;
  // Records whose write failed keep their ids in the buffers.
  for (const RecordWriteBuffer& buffer : buffers_) {
    // A record can be buffered without the file lock, even during the scan. With 500 last on disk
    // and 503 newest in a buffer, the next id becomes 504, so no id is given twice.
    if (!buffer.Empty() && buffer.NewestId() >= next_id) next_id = buffer.NewestId() + 1;
  }
  next_record_id_ = next_id;
  statistics_.FirstId = summary.first_id;
  statistics_.NextId = next_id;
  statistics_.RecCount = summary.record_count;
  statistics_.StartTime = start_time;
  statistics_.EndTime = end_time;
}

void DataFileManager::LogStatisticsValues() {
  // Works on a copy, so the mutex is not held while the lines are logged.
  const LogStatistics statistics = GetLogStatistics();
  LogDebug("DFM: FirstId   = %d", static_cast<int>(statistics.FirstId));
  LogDebug("DFM: NextId    = %d", static_cast<int>(statistics.NextId));
  LogDebug("DFM: RecCount  = %d", static_cast<int>(statistics.RecCount));
  LogLocalTime("StartTime", statistics.StartTime);
  LogLocalTime("EndTime  ", statistics.EndTime);
}

void DataFileManager::HandOverAlarm(const AlarmRecord& record) {
  const AlarmRecordedHandler handler = alarm_handler_.load();
  if (handler != nullptr) handler(record);
}

ErrorCode DataFileManager::Lock() {
  LogDebug("DFM: Lock");
  const int result = file_lock_.Lock();
  if (result != 0) LogError("DFM: Failed to LOCK file accesses mutex. ec = %d", result);
  return static_cast<ErrorCode>(result);
}

// Waits at most wait_ms. Any result other than kOk means the lock is not held, so Unlock must not
// follow.
ErrorCode DataFileManager::TryLock(int32_t wait_ms) {
  LogDebug("DFM: Try Lock");
  const int result = file_lock_.TryLockFor(wait_ms);
  if (result != 0) LogError("DFM: Failed to LOCK file access mutex. ec = %d", result);
  return static_cast<ErrorCode>(result);
}

ErrorCode DataFileManager::Unlock() {
  LogDebug("DFM: Unlock");
  const int result = file_lock_.Unlock();
  if (result != 0) LogError("DFM: Failed to UNLOCK file accesses mutex. ec = %d", result);
  return static_cast<ErrorCode>(result);
}

// Copies under the mutex, so the fields belong to the same moment.
LogStatistics DataFileManager::GetLogStatistics() const {
  std::lock_guard<std::mutex> guard(state_mutex_);
  return statistics_;
}

uint32_t DataFileManager::GetNextRecordId() const {
  std::lock_guard<std::mutex> guard(state_mutex_);
  return next_record_id_;
}

size_t DataFileManager::BufferedRecordCount(int kind) const {
  if (kind < 0 || kind >= kCurrentFileKindCount) return 0;
  std::lock_guard<std::mutex> guard(state_mutex_);
  return buffers_[kind].Count();
}

DataFileManager& GetDataFileManager() {
  // Never destroyed: tasks may still write while static objects are torn down.
  static DataFileManager* manager = new DataFileManager;
  // The static above is initialised exactly once even when several threads make the first call
  // together, as C++11 guarantees.
  return *manager;
}
