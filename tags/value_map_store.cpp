/*
 * Supplies the value map's line format and its lookups, while the generic caret list store does
 * the storing.
 */
#include "tags/value_map_store.h"

#include "app/key_value_file.h"

void ValueMapTraits::Parse(const std::vector<std::string>& fields, ValueMapItem* item) {
  item->id = ValueAsInt(fields[0]);
  item->tagId = ValueAsInt(fields[1]);
  item->value = ValueAsInt(fields[2]);
  CopyToField(item->text, sizeof(item->text), fields[3]);
}

void ValueMapTraits::Format(const ValueMapItem& item, std::string* text) {
  // The precision limits the text to 63 characters, so the read stays inside the field even
  // without a terminating zero.
  AppendLine(text, "%d^%d^%d^%.*s", static_cast<int>(item.id), static_cast<int>(item.tagId),
             static_cast<int>(item.value), static_cast<int>(sizeof(item.text) - 1), item.text);
}

void ValueMapTraits::Clean(ValueMapItem* item) {
  CleanFieldText(item->text, sizeof(item->text), "^");
}

ErrorCode ValueMapStore::DeleteValueMapItem(int32_t id) {
  // Both sides are narrowed, so 40000 and -25536 name the same item here, whereas FindValueMapItem
  // compares all 32 bits.
  const int16_t wanted = static_cast<int16_t>(id);
  return store_.DeleteFirst(
      [wanted](const ValueMapItem& i) { return static_cast<int16_t>(i.id) == wanted; });
}

ErrorCode ValueMapStore::FindValueMapItem(int32_t id, ValueMapItem* out) const {
  return store_.FindFirst([id](const ValueMapItem& i) { return i.id == id; }, out);
}

ErrorCode ValueMapStore::GetVMapItem(int32_t tag_id, int32_t value, ValueMapItem* out) const {
  // Ids play no part here; of several items with this tag and value, the first in store order
  // wins.
  return store_.FindFirst(
      [tag_id, value](const ValueMapItem& i) { return i.tagId == tag_id && i.value == value; },
      out);
}

ValueMapStore& GetValueMapStore() {
  static ValueMapStore store;
  return store;
}
