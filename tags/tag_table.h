// The table of configured tags, shared by every task.
//
// The table owns up to 1000 Tag records at positions 0..count-1, without
// gaps; position i is stored in the tag file i (tags/tag_file.h). It is
// loaded at start and afterwards changed by configuration sessions (AddTag,
// DeleteTag, ClearTags) while the data loggers, alarm evaluation, the
// register map, the actions task, the alarm sender and the push clients read
// it and the loggers write the tags' run-time part.
//
// Threads. Every operation is safe from any thread.
//   - Readers never get a pointer into the table: GetTagAt, FindTag and
//     FindTagByVirtualOffset copy one whole tag under the table's lock, so a
//     copy is never torn by a concurrent change; SnapshotTags copies all.
//   - A task works on its copy (bus and network I/O, alarm records) with no
//     lock held, and then hands the copy to StoreRuntime, which writes the
//     run-time part back into the tag with the copy's id, wherever that tag
//     has moved meanwhile. A tag deleted meanwhile, or whose identity was
//     changed (its run-time part reset), is not written; so a result can
//     never land in another tag. Each tag's run-time part has one writer:
//     the logger task of its kind.
//   - Changes are serialised by a second lock that is held across their file
//     saves; the lock that guards the records is held only for copying and
//     never across a call out of the table (not even a log line), so readers
//     never wait for the disk. No lock of the table is held across bus or
//     network I/O. Lock order: the change lock before the record lock.
//   - Lookups by id and by virtual address offset go through an index that
//     every change rebuilds.
//
// Files. A change is written first and committed to memory only when the
// save succeeded, so memory and disk agree after any failure. A delete
// writes the moved tag into the freed file before it removes the last one,
// so the files never have a gap. Loading removes the files beyond the
// loaded count, so an old file can never come back (unless loading stopped
// at a file that could not be read: that one may be readable next time).
#pragma once

#include <cstdint>
#include <mutex>
#include <string>
#include <unordered_map>
#include <vector>

#include "runtime/error_codes.h"
#include "tags/tag.h"

constexpr int32_t kTagCapacity = 1000;

class TagTable {
 public:
  TagTable();
  TagTable(const TagTable&) = delete;
  TagTable& operator=(const TagTable&) = delete;

  // Replaces the table with tag files 0, 1, ... up to the first one missing
  // (or the first that cannot be read). Tags whose id an earlier file holds
  // are dropped with a warning; the rest are renumbered into place. Returns 0.
  ErrorCode LoadTags();

  // Reads one tag file into record (not into the table). 0, 924 or 916.
  static ErrorCode LoadTag(int32_t position, Tag* record);
  // Saves the tag at the position to its file. 0; 916 when the save failed
  // or the position is not in use.
  ErrorCode SaveTag(int32_t position);

  // Adds a tag, or updates the tag with the same id. The update keeps the
  // run-time part unless the tag's identity changes (type; local address;
  // slave or register of a Modbus tag). The texts are cleaned of control
  // characters and ALARM_VALUE_COUNT is clamped to 0..20.
  // 0; 915 without a tag; 1601 table full (for a new id); 916 the save
  // failed and nothing changed.
  ErrorCode AddTag(const TagConfig* tag);
  // Removes the first tag with the id and moves the last tag, run-time part
  // included, into its position. 0 also when no tag has the id; 916 the save
  // of the moved tag failed and nothing changed; 920 the deleted tag was the
  // last one and its file could not be removed, and nothing changed.
  ErrorCode DeleteTag(uint16_t id);
  // Removes every tag file and empties the table. 0; 920 when a file could not
  // be removed (the tags still on disk stay in the table).
  ErrorCode ClearTags();

  int32_t TagCount() const;
  // Copies of one tag; false when there is none.
  bool GetTagAt(int32_t position, Tag* out) const;
  bool FindTag(uint16_t id, Tag* out) const;
  // The first tag in table order whose VIRT_ADDR_OFFSET is offset (-1 is
  // never found: those tags are not mapped).
  bool FindTagByVirtualOffset(uint16_t offset, Tag* out) const;
  // Position of the tag with the id, or -1.
  int32_t FindTagIndex(uint16_t id) const;
  // Id (as unsigned 16-bit) of the first tag of the slave; 0 when none.
  int32_t FindTagIdByRtu(uint8_t slave) const;
  // Id (as unsigned 16-bit) of the first tag named exactly name; -1 when none.
  int32_t FindTagIdByName(const char* name) const;
  // Ids (as unsigned 16-bit) in table order.
  std::vector<uint16_t> TagIds() const;
  // Copies of all tags in table order.
  std::vector<Tag> SnapshotTags() const;

  // Writes copy.runtime back into the tag with copy.config.id when that tag
  // still has copy.generation. lastLogTime never moves back, so an update
  // of the tag in between keeps its new log period start. 0; 910 when the
  // tag is gone or was reset.
  ErrorCode StoreRuntime(const Tag& copy);

 private:
  using Index = std::unordered_map<uint16_t, int32_t>;  // key -> first position

  // Callers hold data_mutex_.
  int32_t PositionOfLocked(uint16_t id) const;
  void RebuildIndexLocked();

  // The loading step of LoadTags; the caller holds change_mutex_.
  std::vector<Tag> ReadTagFiles(std::vector<int32_t>* file_of_position, ErrorCode* stopped_by);

  std::mutex change_mutex_;  // serialises changes and their file saves; guards next_generation_
  uint32_t next_generation_ = 1;

  mutable std::mutex data_mutex_;  // guards the records and their index
  std::vector<Tag> tags_;
  Index id_index_;
  Index offset_index_;  // without the unmapped tags
};

// The process-wide tag table.
TagTable& GetTagTable();
