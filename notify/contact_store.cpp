/*
 * Converts contacts to and from their caret-separated lines and adds event recording on top of the
 * generic list store. The store does the locking, saving and lookup, using the traits here for the
 * format. One visitor fixes the order of the texts for parsing, formatting and cleaning alike.
 */
#include "notify/contact_store.h"

#include "app/key_value_file.h"
#include "datalog/data_file_manager.h"
#include "datalog/event_ids.h"

namespace {

// The texts in file order (extra stands third there).
template <typename ContactRecord, typename Visit>
void VisitTextsInFileOrder(ContactRecord& c, Visit&& visit) {
  // Changing this order changes the file format, and lines already saved would load into the wrong
  // fields.
  visit(c.name1);
  visit(c.name2);
  visit(c.extra);
  visit(c.phone1);
  visit(c.phone2);
  visit(c.email1);
  visit(c.email2);
}

// One of two texts of a contact by index 0 or 1.
template <size_t N>
ErrorCode CopyOneOfTwo(const char (&first)[N], const char (&second)[N], int32_t index,
                       std::string* out) {
  if (out == nullptr || (index != 0 && index != 1)) return kErrBadIndex;
  *out = FieldText(index == 0 ? first : second);
  return kOk;
}

}  // namespace

// Needs all eight fields: the id is field 0, and next walks fields 1 to 7 in visiting order.
void ContactTraits::Parse(const std::vector<std::string>& fields, Contact* contact) {
  contact->id = ValueAsInt(fields[0]);
  size_t next = 1;
  VisitTextsInFileOrder(*contact, [&](auto& field) { CopyToField(field, fields[next++]); });
}

void ContactTraits::Format(const Contact& contact, std::string* text) {
  std::string line = std::to_string(contact.id);
  VisitTextsInFileOrder(contact, [&line](const auto& field) {
    // The separator precedes each text, so an empty one still keeps its place: id 7 with only
    // name1 "Ann" gives "7^Ann^^^^^^".
    line.push_back('^');
    line.append(FieldText(field));
  });
  line.push_back('\n');
  text->append(line);
}

void ContactTraits::Clean(Contact* contact) {
  VisitTextsInFileOrder(*contact, [](auto& field) { CleanFieldText(field, "^"); });
}

ErrorCode ContactStore::AddContact(const Contact* contact) {
  const ErrorCode result = store_.Add(contact);
  // Returning here also protects the dereference below, since a null contact is refused by the
  // store.
  if (result != kOk) return result;
  DataFileManager& events = events_ != nullptr ? *events_ : GetDataFileManager();
  events.AddEventRecord(kEventContactAdded, kEventTypeInformation,
                        static_cast<uint32_t>(contact->id));
  return kOk;
}

// The id test is handed to the store, which removes the first match; ids are unique, so there is
// no second.
ErrorCode ContactStore::DeleteContact(int32_t id) {
  return store_.DeleteFirst([id](const Contact& c) { return c.id == id; });
}

ErrorCode ContactStore::FindContact(int32_t id, Contact* out) const {
  return store_.FindFirst([id](const Contact& c) { return c.id == id; }, out);
}

ErrorCode ContactStore::GetContactPhone(const Contact& contact, int32_t index,
                                        std::string* phone) {
  return CopyOneOfTwo(contact.phone1, contact.phone2, index, phone);
}

ErrorCode ContactStore::GetContactEmail(const Contact& contact, int32_t index,
                                        std::string* email) {
  return CopyOneOfTwo(contact.email1, contact.email2, index, email);
}

ContactStore& GetContactStore() {
  static ContactStore store;
  return store;
}
