// The contacts that alarm notifications go to.
//
// A contact is a person with up to two phone numbers (SMS) and two e-mail
// addresses; a tag names, per alarm kind, the ids of the contacts to notify.
// The store holds up to 25 contacts in store order and mirrors them in
// "/home/root/ravix/cfg/contacts.txt", one
// "id^name1^name2^extra^phone1^phone2^email1^email2" line per contact (extra
// stands third in the file, unlike in the record). The configuration
// protocol adds, deletes and clears contacts; the alarm sender reads them.
//
// Texts are stored without control characters and without "^", so no field
// can start a new line or a new field. Adding a contact, new or replaced,
// records event 23 with its id once the file holds it.
//
// Threads: every operation is safe from any thread; reads return copies and
// a change is committed to memory only after its save succeeded (see
// tags/caret_list_store.h). The event is recorded with no lock of the store
// held.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "runtime/error_codes.h"
#include "tags/caret_list_store.h"

class DataFileManager;

constexpr int32_t kContactCapacity = 25;
constexpr size_t kContactNameCapacity = 30;
constexpr size_t kContactPhoneCapacity = 20;
constexpr size_t kContactEmailCapacity = 40;
constexpr size_t kContactExtraCapacity = 20;

struct Contact {
  int32_t id = -1;
  char name1[kContactNameCapacity] = {};  // stored and reported only
  char name2[kContactNameCapacity] = {};  // stored and reported only
  char phone1[kContactPhoneCapacity] = {};  // SMS numbers; empty = none
  char phone2[kContactPhoneCapacity] = {};
  char email1[kContactEmailCapacity] = {};  // e-mail addresses; empty = none
  char email2[kContactEmailCapacity] = {};
  char extra[kContactExtraCapacity] = {};  // free text, stored and reported only
};

struct ContactTraits {
  using Item = Contact;
  static constexpr int32_t kCapacity = kContactCapacity;
  static constexpr size_t kFieldCount = 8;
  static constexpr const char* kBoardPath = "/home/root/ravix/cfg/contacts.txt";
  static constexpr const char* kLoadName = "CONTACTS";
  static constexpr const char* kSaveName = "CONTACTS";
  static constexpr const char* kLineName = "CONTACT";
  static constexpr ErrorCode kFull = kErrContactsFull;
  static constexpr ErrorCode kNotFound = kErrContactNotFound;
  static constexpr ErrorCode kBadIndex = kErrContactIndex;
  static constexpr bool kUniqueIds = true;
  static void Parse(const std::vector<std::string>& fields, Contact* contact);
  static void Format(const Contact& contact, std::string* text);
  static void Clean(Contact* contact);
};

class ContactStore {
 public:
  // events: the data file manager that records the add events; null for
  // the process-wide one.
  explicit ContactStore(DataFileManager* events = nullptr) : events_(events) {}

  // 0, or 916 when the file cannot be opened (the store is then empty).
  ErrorCode LoadContacts() { return store_.Load(); }
  ErrorCode SaveContacts() { return store_.Save(); }
  // Replaces the contact with the same id or appends it, then records event
  // 23. 901 without a contact; 1604 a new id when the store is full; 916 the
  // save failed (nothing changed, no event).
  ErrorCode AddContact(const Contact* contact);
  // The last contact takes the place of the deleted one. 1605; 916.
  ErrorCode DeleteContact(int32_t id);
  // Empties the store and its file. 0 or 916 (nothing changed).
  ErrorCode ClearContacts() { return store_.Clear(); }

  // 1605 when no contact has the id; out may be null to only ask.
  ErrorCode FindContact(int32_t id, Contact* out) const;
  // 1606 outside 0..count-1 or without out.
  ErrorCode GetContactAt(int32_t index, Contact* out) const { return store_.GetAt(index, out); }
  ErrorCode GetContactIdAt(int32_t index, int32_t* id) const { return store_.GetIdAt(index, id); }
  int32_t ContactCount() const { return store_.Count(); }
  std::vector<Contact> SnapshotContacts() const { return store_.Snapshot(); }

  // phone1 / phone2 (email1 / email2) of the contact for index 0 / 1; 905
  // for any other index or without out.
  static ErrorCode GetContactPhone(const Contact& contact, int32_t index, std::string* phone);
  static ErrorCode GetContactEmail(const Contact& contact, int32_t index, std::string* email);

 private:
  DataFileManager* events_;
  CaretListStore<ContactTraits> store_;
};

// The process-wide contact store.
ContactStore& GetContactStore();
