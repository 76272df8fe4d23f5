/*
 * Keeps the configured tags in a vector whose positions match the numbered tag files, with hash
 * indexes for lookups by id and virtual offset. A change holds change_mutex_ throughout: it looks
 * up the position under data_mutex_, releases that lock for the file work, then takes it again to
 * commit and rebuild the indexes. Positions found in the first step stay valid because no other
 * change can run in between. StoreRuntime takes only data_mutex_ and can slip in during the file
 * work, so the commit steps must use the current run-time part.
 */
#include "tags/tag_table.h"

#include <unistd.h>

#include <algorithm>
#include <cstring>

#include "app/key_value_file.h"
#include "runtime/logger.h"
#include "runtime/timer.h"
#include "tags/numbered_files.h"
#include "tags/tag_file.h"

namespace {

// The reading of a tag stays meaningful only while it reads the same value.
bool IdentityChanged(const TagConfig& stored, const TagConfig& given) {
  if (given.type != stored.type) return true;
  // For a Modbus tag the local address is ignored: moving from register 100 to 101 discards the
  // reading, while a new name, unit or scale keeps it.
  if (IsModbusTagType(given.type)) {
    return given.mbRtu != stored.mbRtu || given.mbReg != stored.mbReg;
  }
  // A tag of this type has no address to compare, so only a change of type resets it.
  if (given.type == kTagDatasnapshot) return false;
  return given.addr != stored.addr;
}

void SanitizeConfig(TagConfig* config) {
  CleanFieldText(config->name);
  CleanFieldText(config->units1);
  CleanFieldText(config->units2);
  CleanFieldText(config->mbTcpRemoteAddr);
  config->alarmValueCount = std::clamp(config->alarmValueCount, 0, kAlarmValueCapacity);
}

int32_t FindInIndex(const std::unordered_map<uint16_t, int32_t>& index, uint16_t key) {
  const auto found = index.find(key);
  return found != index.end() ? found->second : -1;
}

}  // namespace

TagTable::TagTable() = default;

// --- loading

std::vector<Tag> TagTable::ReadTagFiles(std::vector<int32_t>* file_of_position,
                                        ErrorCode* stopped_by) {
  std::vector<Tag> loaded;
  // One flag for each possible 16-bit id; an id of -1 uses flag 65535, the same key the index
  // gives it.
  std::vector<bool> id_seen(65536, false);
  *stopped_by = kOk;
  Tag record;
  for (int32_t file = 0; file < kTagCapacity; ++file) {
    const ErrorCode result = LoadTag(file, &record);
    // Any failure ends the loading, since positions must have no gaps. The reason goes to
    // LoadTags, which treats an unreadable file differently from a missing one.
    if (result != kOk) {
      LogDebug("Tag #%d not loaded.", static_cast<int>(file));
      *stopped_by = result;
      return loaded;
    }
    const uint16_t id = static_cast<uint16_t>(record.config.id);
    if (id_seen[id]) {
      LogWarning("Tag #%d has the id %d of an earlier tag and is dropped.", static_cast<int>(file),
                 record.config.id);
      // The file number is not recorded either: if file 1 of 0, 1, 2 is a duplicate,
      // file_of_position becomes 0, 2 and the tag from file 2 takes position 1.
      continue;
    }
    id_seen[id] = true;
    // A reloaded tag gets a fresh generation, so StoreRuntime refuses copies taken before the
    // reload.
    record.generation = next_generation_++;
    loaded.push_back(record);
    file_of_position->push_back(file);
    LogDebug("Tag #%d loaded.", static_cast<int>(file));
  }
  // Reached only when all kTagCapacity files were read; the first file past the limit is enough to
  // tell that more exist.
  if (access(TagFilePath(kTagCapacity).c_str(), F_OK) == 0) {
    LogWarning("Tag table is full: tag files from #%d on are not loaded.",
               static_cast<int>(kTagCapacity));
  }
  return loaded;
}

ErrorCode TagTable::LoadTags() {
  std::lock_guard<std::mutex> change(change_mutex_);
  std::vector<int32_t> file_of_position;
  ErrorCode stopped_by = kOk;
  // Reads into a separate vector without data_mutex_, so readers keep using the old table while
  // the disk is busy.
  std::vector<Tag> loaded = ReadTagFiles(&file_of_position, &stopped_by);
  // Must come before the move below, because the callback saves configurations out of loaded.
  SettleLoadedFiles(
      TagFilePath, file_of_position, stopped_by == kErrCannotOpen, kTagCapacity,
      [&loaded](int32_t position) { return SaveTagFile(position, loaded[position].config); });
  std::lock_guard<std::mutex> data(data_mutex_);
  tags_ = std::move(loaded);
  RebuildIndexLocked();
  return kOk;
}

ErrorCode TagTable::LoadTag(int32_t position, Tag* record) { return LoadTagFile(position, record); }

ErrorCode TagTable::SaveTag(int32_t position) {
  // Keeps the tag at this position from being moved or replaced between the copy and the save.
  // GetTagAt takes and releases data_mutex_ itself, so the disk write does not hold up readers.
  std::lock_guard<std::mutex> change(change_mutex_);
  Tag tag;
  if (!GetTagAt(position, &tag)) return kErrCannotOpen;
  return SaveTagFile(position, tag.config);
}

// --- changes

ErrorCode TagTable::AddTag(const TagConfig* tag) {
  if (tag == nullptr) return kErrMissingArgument;
  TagConfig config = *tag;
  SanitizeConfig(&config);

  std::lock_guard<std::mutex> change(change_mutex_);
  LogDebug("Add Tag #%d", config.id);
  int32_t position = -1;
  int32_t count = 0;
  // Stays true for a new id, which therefore also receives a generation of its own.
  bool reset = true;
  {
    std::lock_guard<std::mutex> data(data_mutex_);
    count = static_cast<int32_t>(tags_.size());
    position = PositionOfLocked(static_cast<uint16_t>(config.id));
    if (position >= 0) reset = IdentityChanged(tags_[position].config, config);
  }
  if (position < 0) {
    LogDebug("Add New Tag. Tag Count = %d", static_cast<int>(count));
    // Only a new id can hit the limit; updating an existing tag works in a full table.
    if (count >= kTagCapacity) return kErrTagTableFull;
    position = count;
  } else {
    LogDebug("Tag Found at #%d", static_cast<int>(position));
  }

  LogDebug("Save Tag at #%d", static_cast<int>(position));
  const ErrorCode saved = SaveTagFile(position, config);
  if (saved != kOk) return saved;

  std::lock_guard<std::mutex> data(data_mutex_);
  // Equal only for a new tag: change_mutex_ has kept the size as it was counted above.
  if (position == static_cast<int32_t>(tags_.size())) tags_.emplace_back();
  Tag& slot = tags_[position];
  slot.config = config;
  if (reset) {
    slot.runtime = TagRuntime{};
    // The new generation invalidates copies that tasks took before the change, so a reading of the
    // old register cannot be stored into the redefined tag.
    slot.generation = next_generation_++;
  }
  // The first data record follows one log period after the change.
  slot.runtime.lastLogTime = MonotonicSeconds();
  RebuildIndexLocked();
  return kOk;
}

ErrorCode TagTable::DeleteTag(uint16_t id) {
  std::lock_guard<std::mutex> change(change_mutex_);
  int32_t position = -1;
  int32_t last = -1;
  TagConfig moved;
  {
    std::lock_guard<std::mutex> data(data_mutex_);
    position = PositionOfLocked(id);
    if (position < 0) return kOk;
    last = static_cast<int32_t>(tags_.size()) - 1;
    // With five tags and position 1 deleted, the tag at position 4 is written to file 1, file 4 is
    // removed, and memory then follows the same move.
    if (position < last) moved = tags_[last].config;
  }
  const ErrorCode files =
      DeletePositionFile(TagFilePath, position, last, [&] { return SaveTagFile(position, moved); });
  if (files != kOk) return files;

  std::lock_guard<std::mutex> data(data_mutex_);
  // Copies from the table, not from moved, because a logger may have stored newer run-time values
  // during the file work. The generation travels along, so copies still in use can be stored
  // afterwards.
  if (position < last) tags_[position] = tags_[last];  // with its own run-time part
  tags_.pop_back();
  RebuildIndexLocked();
  return kOk;
}

ErrorCode TagTable::ClearTags() {
  std::lock_guard<std::mutex> change(change_mutex_);
  // TagCount locks data_mutex_ itself, so it has to be called before the lock below; std::mutex is
  // not recursive.
  const int32_t remaining = RemovePositionFilesFromEnd(TagFilePath, TagCount());
  std::lock_guard<std::mutex> data(data_mutex_);
  // Files go from the end, so those left belong to the first positions: with 2 remaining, tags 0
  // and 1 stay.
  tags_.resize(static_cast<size_t>(remaining));
  RebuildIndexLocked();
  return remaining == 0 ? kOk : kErrWriteFailed;
}

// --- reading

int32_t TagTable::TagCount() const {
  std::lock_guard<std::mutex> data(data_mutex_);
  return static_cast<int32_t>(tags_.size());
}

bool TagTable::GetTagAt(int32_t position, Tag* out) const {
  std::lock_guard<std::mutex> data(data_mutex_);
  if (position < 0 || position >= static_cast<int32_t>(tags_.size())) return false;
  *out = tags_[position];
  return true;
}

bool TagTable::FindTag(uint16_t id, Tag* out) const {
  std::lock_guard<std::mutex> data(data_mutex_);
  const int32_t position = PositionOfLocked(id);
  if (position < 0) return false;
  *out = tags_[position];
  return true;
}

bool TagTable::FindTagByVirtualOffset(uint16_t offset, Tag* out) const {
  std::lock_guard<std::mutex> data(data_mutex_);
  const int32_t position = FindInIndex(offset_index_, offset);
  if (position < 0) return false;
  *out = tags_[position];
  return true;
}

int32_t TagTable::FindTagIndex(uint16_t id) const {
  std::lock_guard<std::mutex> data(data_mutex_);
  return PositionOfLocked(id);
}

int32_t TagTable::FindTagIdByRtu(uint8_t slave) const {
  std::lock_guard<std::mutex> data(data_mutex_);
  for (const Tag& tag : tags_) {
    if (tag.config.mbRtu == slave) return static_cast<uint16_t>(tag.config.id);
  }
  return 0;
}

int32_t TagTable::FindTagIdByName(const char* name) const {
  if (name == nullptr) return -1;
  std::lock_guard<std::mutex> data(data_mutex_);
  for (const Tag& tag : tags_) {
    // The bound keeps the comparison inside the field even if the stored name fills it without a
    // terminator.
    if (strncmp(tag.config.name, name, sizeof(tag.config.name)) == 0) {
      return static_cast<uint16_t>(tag.config.id);
    }
  }
  return -1;
}

std::vector<uint16_t> TagTable::TagIds() const {
  std::lock_guard<std::mutex> data(data_mutex_);
  std::vector<uint16_t> ids;
  ids.reserve(tags_.size());
  for (const Tag& tag : tags_) ids.push_back(static_cast<uint16_t>(tag.config.id));
  return ids;
}

std::vector<Tag> TagTable::SnapshotTags() const {
  std::lock_guard<std::mutex> data(data_mutex_);
  return tags_;
}

ErrorCode TagTable::StoreRuntime(const Tag& copy) {
  std::lock_guard<std::mutex> data(data_mutex_);
  const int32_t position = PositionOfLocked(static_cast<uint16_t>(copy.config.id));
  // Searching by id finds the tag even after a delete has moved it; the generation then rejects a
  // tag that was reset, or deleted and added again under the same id.
  if (position < 0 || tags_[position].generation != copy.generation) return kErrItemNotFound;
  TagRuntime& runtime = tags_[position].runtime;
  // Taken before the whole run-time part is overwritten. If AddTag set 500 while the copy still
  // holds 480, 500 is kept.
  const double last_log_time = std::max(runtime.lastLogTime, copy.runtime.lastLogTime);
  runtime = copy.runtime;
  runtime.lastLogTime = last_log_time;
  return kOk;
}

// --- index

int32_t TagTable::PositionOfLocked(uint16_t id) const { return FindInIndex(id_index_, id); }

void TagTable::RebuildIndexLocked() {
  id_index_.clear();
  offset_index_.clear();
  id_index_.reserve(tags_.size());
  offset_index_.reserve(tags_.size());
  // In table order, so that emplace keeps the first position of a repeated key.
  for (size_t i = 0; i < tags_.size(); ++i) {
    const TagConfig& config = tags_[i].config;
    const int32_t position = static_cast<int32_t>(i);
    id_index_.emplace(static_cast<uint16_t>(config.id), position);
    // Unmapped tags are left out; otherwise they would all share one key and the first would
    // answer lookups for it.
    if (config.virtAddrOffset != kNotMapped) {
      offset_index_.emplace(static_cast<uint16_t>(config.virtAddrOffset), position);
    }
  }
}

TagTable& GetTagTable() {
  static TagTable table;
  return table;
}
