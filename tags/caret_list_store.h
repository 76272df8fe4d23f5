// The common core of the list stores kept as one "^"-separated file.
//
// A CaretListStore holds up to Traits::kCapacity items in store order and
// mirrors them in one file, one item per line, fields separated by "^". The
// file is rewritten whole after every change. Traits gives the item type,
// its line format, the file, the log names, the store's error codes and
// whether a later line may repeat the id of an earlier one (see
// ValueMapStore, BitMapStore, ContactStore and MessageStore).
//
// Threads: every operation is safe from any thread. Reads copy items under
// a lock that is held only for the copy. Changes are serialised by a second
// lock held across the save; a change is computed on a copy of the items,
// saved, and committed to memory only when the save succeeded, so a failed
// save changes nothing and readers never wait for the disk.
#pragma once

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <mutex>
#include <string>
#include <vector>

#include "app/key_value_file.h"
#include "runtime/atomic_file.h"
#include "runtime/device_path.h"
#include "runtime/error_codes.h"
#include "runtime/logger.h"
#include "runtime/text.h"

template <typename Traits>
class CaretListStore {
 public:
  using Item = typename Traits::Item;

  CaretListStore() = default;
  CaretListStore(const CaretListStore&) = delete;
  CaretListStore& operator=(const CaretListStore&) = delete;

  // Replaces the items with those of the file. A line with the wrong number
  // of fields is logged and skipped; lines beyond the capacity are dropped
  // with one warning; so is, with a warning of its own, an item whose id an
  // earlier line holds when Traits::kUniqueIds is set. 0, or 916 when the
  // file cannot be opened (the store is then empty).
  ErrorCode Load() {
    std::lock_guard<std::mutex> change(change_mutex_);
    std::vector<Item> loaded;
    const ErrorCode result = ReadItems(&loaded);
    std::lock_guard<std::mutex> data(data_mutex_);
    items_ = std::move(loaded);
    return result;
  }

  // Writes the items as they are. 0 or 916.
  ErrorCode Save() {
    std::lock_guard<std::mutex> change(change_mutex_);
    return WriteItems(Snapshot());
  }

  // Replaces the first item with the same id, or appends. 901 without an
  // item; Traits::kFull when a new item does not fit; 916 when the save
  // failed (nothing changed).
  ErrorCode Add(const Item* given) {
    if (given == nullptr) return kErrNoItem;
    Item item = *given;
    Traits::Clean(&item);
    std::lock_guard<std::mutex> change(change_mutex_);
    std::vector<Item> items = Snapshot();
    const int32_t index = IndexOf(items, [&item](const Item& i) { return i.id == item.id; });
    if (index >= 0) {
      items[index] = item;
    } else if (static_cast<int32_t>(items.size()) >= Traits::kCapacity) {
      return Traits::kFull;
    } else {
      items.push_back(item);
    }
    return Commit(std::move(items));
  }

  // Removes the first item that matches; the last item takes its place.
  // Traits::kNotFound; 916 when the save failed (nothing changed).
  template <typename Match>
  ErrorCode DeleteFirst(Match match) {
    std::lock_guard<std::mutex> change(change_mutex_);
    std::vector<Item> items = Snapshot();
    const int32_t index = IndexOf(items, match);
    if (index < 0) return Traits::kNotFound;
    items[index] = items.back();
    items.pop_back();
    return Commit(std::move(items));
  }

  // Empties the store and its file. 0 or 916 (nothing changed).
  ErrorCode Clear() {
    std::lock_guard<std::mutex> change(change_mutex_);
    return Commit(std::vector<Item>());
  }

  int32_t Count() const {
    std::lock_guard<std::mutex> data(data_mutex_);
    return static_cast<int32_t>(items_.size());
  }

  // A copy of the item at the index; Traits::kBadIndex outside 0..count-1
  // or without out.
  ErrorCode GetAt(int32_t index, Item* out) const {
    std::lock_guard<std::mutex> data(data_mutex_);
    if (out == nullptr || index < 0 || index >= static_cast<int32_t>(items_.size())) {
      return Traits::kBadIndex;
    }
    *out = items_[index];
    return kOk;
  }

  // The id of the item at the index; Traits::kBadIndex outside 0..count-1
  // or without id.
  ErrorCode GetIdAt(int32_t index, int32_t* id) const {
    if (id == nullptr) return Traits::kBadIndex;
    std::lock_guard<std::mutex> data(data_mutex_);
    if (index < 0 || index >= static_cast<int32_t>(items_.size())) return Traits::kBadIndex;
    *id = items_[index].id;
    return kOk;
  }

  // A copy of the first item that matches (out may be null to only ask);
  // Traits::kNotFound when none does.
  template <typename Match>
  ErrorCode FindFirst(Match match, Item* out) const {
    std::lock_guard<std::mutex> data(data_mutex_);
    const int32_t index = IndexOf(items_, match);
    if (index < 0) return Traits::kNotFound;
    if (out != nullptr) *out = items_[index];
    return kOk;
  }

  std::vector<Item> Snapshot() const {
    std::lock_guard<std::mutex> data(data_mutex_);
    return items_;
  }

 private:
  template <typename Match>
  static int32_t IndexOf(const std::vector<Item>& items, Match match) {
    for (size_t i = 0; i < items.size(); ++i) {
      if (match(items[i])) return static_cast<int32_t>(i);
    }
    return -1;
  }

  static std::string Path() { return MapDevicePath(Traits::kBoardPath); }

  ErrorCode ReadItems(std::vector<Item>* items) const {
    const std::string path = Path();
    std::vector<std::string> lines;
    if (ReadConfigLines(path, &lines) != kOk) {
      LogError("Failed to open %s file [%s]. errno = %d", Traits::kLoadName, path.c_str(), errno);
      return kErrCannotOpen;
    }
    for (const std::string& line : lines) {
      const std::vector<std::string> fields = SplitList(line, '^');
      if (fields.size() != Traits::kFieldCount) {
        LogError("Incorrect %s line detected.", Traits::kLineName);
        LogError("LINE: [%s].", line.c_str());
        continue;
      }
      Item item;
      Traits::Parse(fields, &item);
      if (Traits::kUniqueIds && RepeatsAnId(*items, item)) {
        LogWarning("%s id %d repeats an earlier one; the line is dropped.", Traits::kLineName,
                   static_cast<int>(item.id));
        continue;
      }
      if (static_cast<int32_t>(items->size()) >= Traits::kCapacity) {
        LogWarning("%s file [%s] holds more than %d items; the rest is not loaded.",
                   Traits::kLoadName, path.c_str(), static_cast<int>(Traits::kCapacity));
        break;
      }
      items->push_back(item);
    }
    return kOk;
  }

  static bool RepeatsAnId(const std::vector<Item>& items, const Item& item) {
    return IndexOf(items, [&item](const Item& i) { return i.id == item.id; }) >= 0;
  }

  ErrorCode WriteItems(const std::vector<Item>& items) const {
    std::string text;
    for (const Item& item : items) Traits::Format(item, &text);
    const std::string path = Path();
    if (SaveFileAtomically(path, text) != kOk) {
      LogError("Failed to open %s file [%s]. errno = %d", Traits::kSaveName, path.c_str(), errno);
      return kErrCannotOpen;
    }
    return kOk;
  }

  // The caller holds change_mutex_.
  ErrorCode Commit(std::vector<Item> items) {
    const ErrorCode saved = WriteItems(items);
    if (saved != kOk) return saved;
    std::lock_guard<std::mutex> data(data_mutex_);
    items_ = std::move(items);
    return kOk;
  }

  std::mutex change_mutex_;        // serialises changes and their saves
  mutable std::mutex data_mutex_;  // guards items_
  std::vector<Item> items_;
};
