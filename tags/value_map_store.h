// The value map: readable texts for whole values of tags.
//
// An item gives one value of one tag a text ("3" of the valve tag reads
// "Open"); alarm messages show it for tags whose IS_VMAP_ENABLED is set, and
// the configuration protocol adds, deletes, lists and clears items. The
// store holds up to 1000 items in store order and mirrors them in
// "/home/root/ravix/cfg/bmap_items.txt" (that file name, crossed with the bit
// map's, is what the device has always used), one "id^tag id^value^text"
// line per item.
//
// Threads: every operation is safe from any thread; reads return copies
// (see tags/caret_list_store.h for the locking).
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "runtime/error_codes.h"
#include "tags/caret_list_store.h"

constexpr int32_t kValueMapCapacity = 1000;
constexpr int32_t kValueMapTextCapacity = 64;

struct ValueMapItem {
  int32_t id = 0;  // unique in the store
  int32_t tagId = 0;
  int32_t value = 0;  // the whole value that gets the text
  char text[kValueMapTextCapacity] = {};
};

struct ValueMapTraits {
  using Item = ValueMapItem;
  static constexpr int32_t kCapacity = kValueMapCapacity;
  static constexpr size_t kFieldCount = 4;
  static constexpr const char* kBoardPath = "/home/root/ravix/cfg/bmap_items.txt";
  static constexpr const char* kLoadName = "VALUE MAP";
  static constexpr const char* kSaveName = "VMAP";
  static constexpr ErrorCode kFull = kErrValueMapFull;
  static constexpr ErrorCode kNotFound = kErrValueMapNotFound;
  static constexpr ErrorCode kBadIndex = kErrNoItem;
  static constexpr const char* kLineName = "VALUE MAP";
  // Lookups by tag and value (or bit) reach every line, so a repeated id
  // still holds a text in use.
  static constexpr bool kUniqueIds = false;
  static void Parse(const std::vector<std::string>& fields, ValueMapItem* item);
  static void Format(const ValueMapItem& item, std::string* text);
  // Removes what could break the line: control characters and "^".
  static void Clean(ValueMapItem* item);
};

class ValueMapStore {
 public:
  // 0, or 916 when the file cannot be opened (the store is then empty).
  ErrorCode LoadValueMap() { return store_.Load(); }
  ErrorCode SaveValueMap() { return store_.Save(); }
  // Replaces the item with the same id or appends it. 901 without an item,
  // 1615 full, 916 the save failed (nothing changed).
  ErrorCode AddValueMapItem(const ValueMapItem* item) { return store_.Add(item); }
  // 1616 when no item has the id (compared as signed 16-bit); 916.
  ErrorCode DeleteValueMapItem(int32_t id);
  ErrorCode ClearValueMap() { return store_.Clear(); }
  // 901 outside 0..count-1 or without out.
  ErrorCode GetValueMapItemAt(int32_t index, ValueMapItem* out) const {
    return store_.GetAt(index, out);
  }
  // 1616 when no item has the id.
  ErrorCode FindValueMapItem(int32_t id, ValueMapItem* out) const;
  // The first item of the tag and value; 1616 when none.
  ErrorCode GetVMapItem(int32_t tag_id, int32_t value, ValueMapItem* out) const;
  int32_t ValueMapCount() const { return store_.Count(); }
  std::vector<ValueMapItem> SnapshotValueMap() const { return store_.Snapshot(); }

 private:
  CaretListStore<ValueMapTraits> store_;
};

// The process-wide value map.
ValueMapStore& GetValueMapStore();
