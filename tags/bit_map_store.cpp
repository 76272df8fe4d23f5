/*
 * Gives the generic list store its line format for bit map items, and the lookups by id or by tag
 * and bit. Parse and Format must keep the same field order, since a saved file is read back
 * through Parse. Locking and saving happen inside store_.
 */
#include "tags/bit_map_store.h"

#include "app/key_value_file.h"

void BitMapTraits::Parse(const std::vector<std::string>& fields, BitMapItem* item) {
  // The line has the tag id before the bit.
  item->id = ValueAsInt(fields[0]);
  item->tagId = ValueAsInt(fields[1]);
  item->bit = ValueAsInt(fields[2]);
  CopyToField(item->text0, sizeof(item->text0), fields[3]);
  CopyToField(item->text1, sizeof(item->text1), fields[4]);
}

void BitMapTraits::Format(const BitMapItem& item, std::string* text) {
  // The precision stops the output after 80 characters, even if a text fills its array without a
  // terminator.
  const int text_length = static_cast<int>(kBitMapTextCapacity - 1);
  AppendLine(text, "%d^%d^%d^%.*s^%.*s", static_cast<int>(item.id), static_cast<int>(item.tagId),
             static_cast<int>(item.bit), text_length, item.text0, text_length, item.text1);
}

void BitMapTraits::Clean(BitMapItem* item) {
  CleanFieldText(item->text0, sizeof(item->text0), "^");
  CleanFieldText(item->text1, sizeof(item->text1), "^");
}

ErrorCode BitMapStore::DeleteBitMapItem(int32_t id) {
  // Both sides are narrowed, so ids with equal low 16 bits match: 65537 deletes the first item
  // with id 1. FindBitMapItem compares all 32 bits.
  const int16_t wanted = static_cast<int16_t>(id);
  return store_.DeleteFirst(
      [wanted](const BitMapItem& i) { return static_cast<int16_t>(i.id) == wanted; });
}

ErrorCode BitMapStore::FindBitMapItem(int32_t id, BitMapItem* out) const {
  return store_.FindFirst([id](const BitMapItem& i) { return i.id == id; }, out);
}

ErrorCode BitMapStore::GetBMapItem(int32_t tag_id, int32_t bit, BitMapItem* out) const {
  return store_.FindFirst(
      [tag_id, bit](const BitMapItem& i) { return i.tagId == tag_id && i.bit == bit; }, out);
}

BitMapStore& GetBitMapStore() {
  static BitMapStore store;
  return store;
}
