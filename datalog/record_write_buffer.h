// Records of one kind kept in memory while the file lock stays busy.
//
// A first-in first-out list of whole encoded records, held as one run of
// bytes so that it is written back with a single append. Appends stop at a
// fixed capacity: a record that does not fit is refused and an error line
// names it, so a record is never dropped without a trace. Records taken out
// for writing and put back after a failed write are always kept, even beyond
// the capacity, because they were accepted already.
//
// Thread safety: none of its own; the data file manager guards its buffers
// with its state mutex.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

class RecordWriteBuffer {
 public:
  // label names the kind in log lines ("DATA", "ALARM", "EVENT").
  RecordWriteBuffer(const char* label, size_t record_size, size_t capacity);

  // Adds one record of record_size bytes; false (and an error line) when full.
  bool Append(const uint8_t* record);
  // Removes and returns every record, oldest first.
  std::vector<uint8_t> TakeAll();
  // Puts records taken by TakeAll back in front of those added since.
  void PutBack(std::vector<uint8_t> records);

  size_t Count() const { return bytes_.size() / record_size_; }
  bool Empty() const { return bytes_.empty(); }
  size_t RecordSize() const { return record_size_; }
  // Id of the newest record held; 0 when empty.
  uint32_t NewestId() const;

 private:
  const char* label_;
  size_t record_size_;
  size_t capacity_;
  std::vector<uint8_t> bytes_;
};
