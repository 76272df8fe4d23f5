/*
 * Keeps whole records end to end in one byte vector, so the count and the newest id are worked out
 * from its size. TakeAll and PutBack move the entire run out and back in age order.
 */
#include "datalog/record_write_buffer.h"

#include "datalog/log_records.h"
#include "runtime/logger.h"

RecordWriteBuffer::RecordWriteBuffer(const char* label, size_t record_size, size_t capacity)
    : label_(label), record_size_(record_size), capacity_(capacity) {}

bool RecordWriteBuffer::Append(const uint8_t* record) {
  if (Count() >= capacity_) {
    LogError("DFM: %s write buffer is full (%u records). Record %u is lost.", label_,
             static_cast<unsigned>(Count()), static_cast<unsigned>(RecordIdOf(record)));
    return false;
  }
  bytes_.insert(bytes_.end(), record, record + record_size_);
  return true;
}

std::vector<uint8_t> RecordWriteBuffer::TakeAll() {
  std::vector<uint8_t> taken;
  taken.swap(bytes_);
  return taken;
}

void RecordWriteBuffer::PutBack(std::vector<uint8_t> records) {
  if (records.empty()) return;
  // Records added since TakeAll are newer, so they go behind the returned ones; NewestId relies on
  // this order.
  records.insert(records.end(), bytes_.begin(), bytes_.end());
  bytes_.swap(records);
}

uint32_t RecordWriteBuffer::NewestId() const {
  if (bytes_.empty()) return 0;
  return RecordIdOf(bytes_.data() + bytes_.size() - record_size_);
}
