// The message templates of alarm notifications.
//
// A tag names, per alarm kind, the id of the message whose text (with its
// placeholders) the alarm sender fills in. The store holds up to 100
// messages in store order and mirrors them in
// "/home/root/ravix/cfg/messages.txt", one "id^text" line per message; a
// line feed of the text is written as "{*lf*}" and a carriage return as
// "{*cr*}", so a text may span lines while its file line cannot. The
// configuration protocol adds, deletes and clears messages; the alarm sender
// reads them.
//
// Texts keep their line feeds and carriage returns but lose every other
// control character and every "^" when they are added, so a text always
// loads back as it was stored. Adding a message, new or replaced, records
// event 28 with its id once the file holds it.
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

constexpr int32_t kMessageCapacity = 100;
constexpr size_t kMessageTextCapacity = 160;

struct Message {
  int32_t id = -1;
  char text[kMessageTextCapacity] = {};  // a template; may hold line breaks
};

struct MessageTraits {
  using Item = Message;
  static constexpr int32_t kCapacity = kMessageCapacity;
  static constexpr size_t kFieldCount = 2;
  static constexpr const char* kBoardPath = "/home/root/ravix/cfg/messages.txt";
  static constexpr const char* kLoadName = "MESSAGES";
  static constexpr const char* kSaveName = "MESSAGES";
  static constexpr const char* kLineName = "MESSAGE";
  static constexpr ErrorCode kFull = kErrMessagesFull;
  static constexpr ErrorCode kNotFound = kErrMessageNotFound;
  static constexpr ErrorCode kBadIndex = kErrMessageIndex;
  static constexpr bool kUniqueIds = true;
  static void Parse(const std::vector<std::string>& fields, Message* message);
  static void Format(const Message& message, std::string* text);
  static void Clean(Message* message);
};

class MessageStore {
 public:
  // events: the data file manager that records the add events; null for
  // the process-wide one.
  explicit MessageStore(DataFileManager* events = nullptr) : events_(events) {}

  // 0, or 916 when the file cannot be opened (the store is then empty).
  ErrorCode LoadMessages() { return store_.Load(); }
  ErrorCode SaveMessages() { return store_.Save(); }
  // Replaces the message with the same id or appends it, then records event
  // 28. 901 without a message; 1610 a new id when the store is full; 916 the
  // save failed (nothing changed, no event).
  ErrorCode MESSAGE_Add(const Message* message);
  // The last message takes the place of the deleted one. 1611; 916.
  ErrorCode DeleteMessage(int32_t id);
  // Empties the store and its file. 0 or 916 (nothing changed).
  ErrorCode ClearMessages() { return store_.Clear(); }

  // 1611 when no message has the id; out may be null to only ask.
  ErrorCode FindMessage(int32_t id, Message* out) const;
  // 1612 outside 0..count-1 or without out.
  ErrorCode GetMessageAt(int32_t index, Message* out) const { return store_.GetAt(index, out); }
  ErrorCode GetMessageIdAt(int32_t index, int32_t* id) const { return store_.GetIdAt(index, id); }
  int32_t MessageCount() const { return store_.Count(); }
  std::vector<Message> SnapshotMessages() const { return store_.Snapshot(); }

 private:
  DataFileManager* events_;
  CaretListStore<MessageTraits> store_;
};

// The process-wide message store.
MessageStore& GetMessageStore();
