// The bit map: two readable texts (for 0 and for 1) for single bits of tags.
//
// An item names one bit (0-15) of one tag; alarm messages show the text for
// the bit's state for tags whose IS_BMAP_ENABLED is set, and the
// configuration protocol adds, deletes, lists and clears items. The store
// holds up to 1000 items in store order and mirrors them in
// "/home/root/ravix/cfg/vmap_items.txt" (that file name, crossed with the
// value map's, is what the device has always used), one
// "id^tag id^bit^text for 0^text for 1" line per item.
//
// Threads: every operation is safe from any thread; reads return copies
// (see tags/caret_list_store.h for the locking).
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "runtime/error_codes.h"
#include "tags/caret_list_store.h"

constexpr int32_t kBitMapCapacity = 1000;
constexpr int32_t kBitMapTextCapacity = 81;

struct BitMapItem {
  int32_t reserved = 0;  // not stored; 0 after loading
  int32_t id = 0;        // unique in the store
  int32_t bit = 0;       // 0-15
  int32_t tagId = 0;
  char text0[kBitMapTextCapacity] = {};  // shown when the bit is 0
  char text1[kBitMapTextCapacity] = {};  // shown when the bit is 1
};

struct BitMapTraits {
  using Item = BitMapItem;
  static constexpr int32_t kCapacity = kBitMapCapacity;
  static constexpr size_t kFieldCount = 5;
  static constexpr const char* kBoardPath = "/home/root/ravix/cfg/vmap_items.txt";
  static constexpr const char* kLoadName = "BIT MAP";
  static constexpr const char* kSaveName = "BMAP";
  static constexpr ErrorCode kFull = kErrBitMapFull;
  static constexpr ErrorCode kNotFound = kErrBitMapNotFound;
  static constexpr ErrorCode kBadIndex = kErrNoItem;
  static constexpr const char* kLineName = "BIT MAP";
  // Lookups by tag and value (or bit) reach every line, so a repeated id
  // still holds a text in use.
  static constexpr bool kUniqueIds = false;
  static void Parse(const std::vector<std::string>& fields, BitMapItem* item);
  static void Format(const BitMapItem& item, std::string* text);
  // Removes what could break the line: control characters and "^".
  static void Clean(BitMapItem* item);
};

class BitMapStore {
 public:
  // 0, or 916 when the file cannot be opened (the store is then empty).
  ErrorCode LoadBitMap() { return store_.Load(); }
  ErrorCode SaveBitMap() { return store_.Save(); }
  // Replaces the item with the same id or appends it. 901 without an item,
  // 1620 full, 916 the save failed (nothing changed).
  ErrorCode AddBitMapItem(const BitMapItem* item) { return store_.Add(item); }
  // 1621 when no item has the id (compared as signed 16-bit); 916.
  ErrorCode DeleteBitMapItem(int32_t id);
  ErrorCode ClearBitMap() { return store_.Clear(); }
  // 901 outside 0..count-1 or without out.
  ErrorCode GetBitMapItemAt(int32_t index, BitMapItem* out) const {
    return store_.GetAt(index, out);
  }
  // 1621 when no item has the id.
  ErrorCode FindBitMapItem(int32_t id, BitMapItem* out) const;
  // The first item of the tag and bit; 1621 when none.
  ErrorCode GetBMapItem(int32_t tag_id, int32_t bit, BitMapItem* out) const;
  int32_t BitMapCount() const { return store_.Count(); }
  std::vector<BitMapItem> SnapshotBitMap() const { return store_.Snapshot(); }

 private:
  CaretListStore<BitMapTraits> store_;
};

// The process-wide bit map.
BitMapStore& GetBitMapStore();
