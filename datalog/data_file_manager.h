// Writing of the data, alarm and event record files.
//
// The DataFileManager appends each new record to today's file of its kind in
// the data directory ("/home/root/ravix/data" below the device root), rolls a
// file over to "<path>.<epoch seconds>" once it has grown past 100 KiB, and
// numbers the records of all kinds from one counter. Every record is written
// with its own open, append and close; an append to a file whose size is not
// a whole number of records (a torn tail after a power loss) first cuts the
// file back to its last whole record, and a short write is cut back again
// and reported, so a file always stays a plain sequence of whole records.
//
// The file lock serialises the writers with the readers, the archiving and
// the cleaner, which take it through Lock/TryLock/Unlock. A writer waits at
// most 3000 ms for it; when it stays busy the record goes to a bounded
// memory buffer of its kind and is written, in order and before any newer
// record, by the next write that gets the lock, by CalcDataLogInfo, or by
// Flush, which the application calls at shut-down.
//
// Ids are handed out in the order the records reach the files (at the moment
// a writer holds the lock, or when it buffers), so within every file ids only
// grow and the newest record of a file is its last. At start-up the
// application runs CalcDataLogInfo before it records its first event, so that
// the counter continues above every id already on disk.
//
// Every alarm record, written, buffered or lost, is handed to the alarm
// recorded handler after the lock is released (the alarm sender's queue;
// null until it is connected).
//
// Thread safety: every public operation may be called from any thread. The
// counter, the buffers and the statistics are guarded by an internal state
// mutex that is never held during file access; the lock order is the file
// lock, then the state mutex, then the log's mutex. GetCurrentFileName is
// for callers that hold the file lock. SetWallClock is for tests and must be
// set before writers run.
#pragma once

#include <cstddef>
#include <cstdint>
#include <atomic>
#include <mutex>
#include <string>
#include <vector>

#include "datalog/file_access_lock.h"
#include "datalog/log_files.h"
#include "datalog/log_records.h"
#include "datalog/log_statistics.h"
#include "datalog/record_write_buffer.h"
#include "runtime/error_codes.h"

class DataFileManager {
 public:
  using WallClock = int64_t (*)();  // seconds since the epoch
  using AlarmRecordedHandler = void (*)(const AlarmRecord& record);

  static constexpr int32_t kLockWaitMs = 3000;
  static constexpr int64_t kRollOverSize = 102400;  // a file above this size is rolled over
  // Per kind: about 100 KiB of data records, enough for several minutes of
  // writers blocked behind a long data push.
  static constexpr size_t kBufferCapacity = 4096;

  // Resolves the data directory below the device root; the counter starts at
  // the current time in seconds.
  DataFileManager();
  DataFileManager(const DataFileManager&) = delete;
  DataFileManager& operator=(const DataFileManager&) = delete;

  // Each returns 0 when the record was written; 921 when its file cannot be
  // opened and 920 when the append failed (the record is lost, an error is
  // logged); the lock's error code (ETIMEDOUT) when it was buffered.
  // record_time 0 means now.
  ErrorCode AddDataRecord(uint32_t record_time, int32_t tag_id, float raw_value,
                          float calculated_value);
  ErrorCode AddAlarmRecord(int32_t tag_id, uint32_t alarm_kind, float raw_value,
                           float calculated_value);
  ErrorCode AddEventRecord(uint32_t event_id, uint32_t event_type, uint32_t value);

  // Writes every buffered record (the shut-down calls it after the writers
  // have stopped). 0 when nothing is left buffered; otherwise the lock's or
  // the write's error code, and the records stay buffered.
  ErrorCode Flush();

  // Scans the files, sets the statistics and continues the record id counter
  // above the highest id found (1 when there are none). Waits up to 3000 ms
  // for the file lock and goes on without it. Always 0.
  ErrorCode CalcDataLogInfo();

  // Today's file of kind 0-2; rolls it over first when it is too big. The
  // caller holds the file lock. 0, or 914 for another kind.
  ErrorCode GetCurrentFileName(int kind, std::string* path);

  // 0 or the lock's error code (see file_access_lock.h); failures are logged.
  ErrorCode Lock();
  ErrorCode TryLock(int32_t wait_ms);
  ErrorCode Unlock();

  LogStatistics GetLogStatistics() const;
  uint32_t GetNextRecordId() const;
  size_t BufferedRecordCount(int kind) const;
  const std::string& DataDirectory() const { return data_directory_; }

  void SetAlarmRecordedHandler(AlarmRecordedHandler handler) { alarm_handler_.store(handler); }
  // Source of the wall-clock time of records, file names and roll-overs;
  // null restores the system clock.
  void SetWallClock(WallClock clock) { wall_clock_.store(clock); }

 private:
  // Records taken out of the buffers for one write, per kind.
  struct PendingRecords {
    std::vector<uint8_t> bytes[kCurrentFileKindCount];
  };
  // The newest record a write put on disk.
  struct WrittenRecords {
    uint32_t count = 0;
    uint32_t newest_id = 0;
    uint32_t newest_time = 0;
  };

  int64_t NowSeconds() const;
  ErrorCode AddRecord(int kind, uint8_t* record);
  void BufferRecord(int kind, uint8_t* record);
  void TakePending(PendingRecords* pending);
  ErrorCode WriteRecords(int own_kind, const uint8_t* own_record, PendingRecords* pending);
  ErrorCode WriteKind(int kind, const std::vector<uint8_t>& buffered, const uint8_t* own_record,
                      WrittenRecords* written);
  ErrorCode AppendToFile(int kind, const std::string& path, const std::vector<uint8_t>& bytes);
  ErrorCode OpenWithSize(int kind, const std::string& path, int* fd, int64_t* size);
  ErrorCode OpenForAppend(int kind, const std::string& path, int* fd, int64_t* size);
  std::string TodaysFilePath(int kind) const;
  // Moves an oversized current file to its roll-over name; false when it stays.
  bool RollOver(const std::string& path, int64_t size);
  void NoteWritten(const WrittenRecords& written);
  void ApplySummary(const LogFileSummary& summary);
  void LogStatisticsValues();
  void HandOverAlarm(const AlarmRecord& record);

  std::string data_directory_;
  FileAccessLock file_lock_;
  std::atomic<WallClock> wall_clock_{nullptr};
  std::atomic<AlarmRecordedHandler> alarm_handler_{nullptr};

  mutable std::mutex state_mutex_;
  uint32_t next_record_id_;  // guarded by state_mutex_, as are the two below
  RecordWriteBuffer buffers_[kCurrentFileKindCount];
  LogStatistics statistics_;
};

// The process-wide data file manager (created on first use, never destroyed).
DataFileManager& GetDataFileManager();
