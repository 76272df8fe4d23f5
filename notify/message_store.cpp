/*
 * Stores message templates as single file lines although their texts may span several. Line breaks
 * are swapped for marks on the way out and swapped back on the way in, while the generic store
 * handles locking and saving. A successful add is followed by an event.
 */
#include "notify/message_store.h"

#include "app/key_value_file.h"
#include "datalog/data_file_manager.h"
#include "datalog/event_ids.h"
#include "runtime/text.h"

namespace {

// The marks contain neither control characters nor "^", so cleaning and field splitting leave them
// whole.
constexpr char kLineFeedMark[] = "{*lf*}";
constexpr char kCarriageReturnMark[] = "{*cr*}";

std::string MarkLineBreaks(std::string text) {
  ReplaceAll(&text, "\n", kLineFeedMark);
  ReplaceAll(&text, "\r", kCarriageReturnMark);
  return text;
}

std::string RestoreLineBreaks(std::string text) {
  ReplaceAll(&text, kLineFeedMark, "\n");
  ReplaceAll(&text, kCarriageReturnMark, "\r");
  return text;
}

}  // namespace

void MessageTraits::Parse(const std::vector<std::string>& fields, Message* message) {
  message->id = ValueAsInt(fields[0]);
  // Restoring comes before the copy, so a break takes one character of the 160-byte field instead
  // of the six of its mark.
  CopyToField(message->text, RestoreLineBreaks(fields[1]));
}

// Id 5 with "Hi", a line feed and "there" becomes "5^Hi{*lf*}there".
void MessageTraits::Format(const Message& message, std::string* text) {
  text->append(std::to_string(message.id));
  text->push_back('^');
  text->append(MarkLineBreaks(FieldText(message.text)));
  text->push_back('\n');
}

void MessageTraits::Clean(Message* message) {
  // The line breaks are marked first so that they survive the cleaning.
  const std::string marked = MarkLineBreaks(FieldText(message->text));
  CopyToField(message->text, RestoreLineBreaks(RemoveControlCharacters(marked, "^")));
}

ErrorCode MessageStore::MESSAGE_Add(const Message* message) {
  const ErrorCode result = store_.Add(message);
  // A null message fails in the store and returns here, before its id is read.
  if (result != kOk) return result;
  DataFileManager& events = events_ != nullptr ? *events_ : GetDataFileManager();
  events.AddEventRecord(kEventMessageAdded, kEventTypeInformation,
                        static_cast<uint32_t>(message->id));
  return kOk;
}

ErrorCode MessageStore::DeleteMessage(int32_t id) {
  return store_.DeleteFirst([id](const Message& m) { return m.id == id; });
}

ErrorCode MessageStore::FindMessage(int32_t id, Message* out) const {
  return store_.FindFirst([id](const Message& m) { return m.id == id; }, out);
}

MessageStore& GetMessageStore() {
  static MessageStore store;
  return store;
}
