/*
 * Exercises the message templates together with their text file and event log. Each message takes
 * one line of the file, so line breaks inside a text are written as marks and turned back on
 * loading, while characters that would upset the format are removed. A successful add or delete
 * rewrites the file; an add records an event and a delete does not.
 */
#include "notify/message_store.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <memory>
#include <string>

#include "datalog/data_file_manager.h"
#include "datalog/event_ids.h"
#include "support/config_root.h"
#include "support/recorded_events.h"

namespace {

// A text longer than the field is cut by snprintf.
Message MakeMessage(int id, const std::string& text) {
  Message message;
  message.id = id;
  snprintf(message.text, sizeof(message.text), "%s", text.c_str());
  return message;
}

class MessageStoreTest : public ConfigRootTest {
 protected:
  void SetUp() override {
    ConfigRootTest::SetUp();
    MakeDirectories(root_.path() + "/home/root/ravix/data");
    events_.reset(new DataFileManager);
    store_.reset(new MessageStore(events_.get()));
  }

  void Add(const Message& message) { ASSERT_EQ(store_->MESSAGE_Add(&message), kOk); }
  // Uses EXPECT because ASSERT cannot be used in a function that returns a value; a missing id
  // fails the test and is named in the message.
  std::string TextOf(int id) const {
    Message message;
    EXPECT_EQ(store_->FindMessage(id, &message), kOk) << id;
    return message.text;
  }

  // Declared before the store, which uses it, so that it outlives the store.
  std::unique_ptr<DataFileManager> events_;
  std::unique_ptr<MessageStore> store_;
};

TEST_F(MessageStoreTest, LineBreaksAreMarkedInTheFileAndRestoredOnLoad) {
  Add(MakeMessage(5, "A\nB"));
  // Carriage return and line feed have separate marks, so the pair comes back exactly. Other
  // braces, such as {TAG}, pass through as plain text.
  Add(MakeMessage(6, "Tank {TAG}\r\nlevel {VALUE}"));
  EXPECT_EQ(ReadCfg("messages.txt"),
            "5^A{*lf*}B\n"
            "6^Tank {TAG}{*cr*}{*lf*}level {VALUE}\n");

  // A second store has nothing in memory, so what it finds must have come from the file.
  MessageStore reloaded(events_.get());
  ASSERT_EQ(reloaded.LoadMessages(), kOk);
  Message message;
  ASSERT_EQ(reloaded.FindMessage(5, &message), kOk);
  EXPECT_STREQ(message.text, "A\nB");
  ASSERT_EQ(reloaded.FindMessage(6, &message), kOk);
  EXPECT_STREQ(message.text, "Tank {TAG}\r\nlevel {VALUE}");
}

// What is stored is what loads back: other control characters and "^" go.
TEST_F(MessageStoreTest, TextsKeepTheirLineBreaksAndLoseWhatBreaksTheLine) {
  Add(MakeMessage(7, "a^b\tc\x1b\nd"));
  // The separator, the tab and the escape character are gone from memory as well as from the file;
  // the line feed stays. A reload therefore gives the same text.
  EXPECT_EQ(TextOf(7), "abc\nd");
  EXPECT_EQ(ReadCfg("messages.txt"), "7^abc{*lf*}d\n");
}

TEST_F(MessageStoreTest, LoadSkipsBadLinesAndCutsLongTexts) {
  WriteCfg("messages.txt",
           "# templates\n"
           "1^Alarm^extra\n"
           "\n"
           "2^" + std::string(200, 't') + "\n"
           "3^\n");
  ASSERT_EQ(store_->LoadMessages(), kOk);
  // Two of the five lines count: the comment, the blank line and the one with three fields are
  // skipped. A long text is cut, and an empty text after the separator is valid.
  EXPECT_EQ(store_->MessageCount(), 2);
  EXPECT_EQ(TextOf(2), std::string(kMessageTextCapacity - 1, 't'));
  EXPECT_EQ(TextOf(3), "");
  EXPECT_TRUE(LogHas("[ERROR] Incorrect MESSAGE line detected."));
  EXPECT_TRUE(LogHas("[ERROR] LINE: [1^Alarm^extra]."));
}

TEST_F(MessageStoreTest, MissingFileGivesAnEmptyStoreAndTheFirstAddCreatesIt) {
  // The failed load is not fatal: the store stays usable, and the next add writes a new file.
  EXPECT_EQ(store_->LoadMessages(), kErrCannotOpen);
  EXPECT_TRUE(LogHas("[ERROR] Failed to open MESSAGES file ["));
  EXPECT_EQ(store_->MessageCount(), 0);
  Add(MakeMessage(1, "first"));
  EXPECT_EQ(ReadCfg("messages.txt"), "1^first\n");
}

TEST_F(MessageStoreTest, The101stMessageIsRefusedAndTheFileStaysAsItWas) {
  std::string text;
  // Filled through the file rather than by adding, so no events are recorded and the check at the
  // end can expect none from the refused add.
  for (int id = 1; id <= kMessageCapacity; ++id) text += std::to_string(id) + "^m\n";
  WriteCfg("messages.txt", text);
  ASSERT_EQ(store_->LoadMessages(), kOk);
  const Message extra = MakeMessage(101, "one too many");
  EXPECT_EQ(store_->MESSAGE_Add(&extra), kErrMessagesFull);
  EXPECT_EQ(ReadCfg("messages.txt"), text);
  EXPECT_EQ(store_->MessageCount(), kMessageCapacity);
  EXPECT_TRUE(RecordedEvents(*events_).empty());
}

TEST_F(MessageStoreTest, AddingRecordsEvent28AndDeleteMovesTheLast) {
  Add(MakeMessage(1, "one"));
  Add(MakeMessage(2, "two"));
  Add(MakeMessage(3, "three"));
  const std::vector<EventRecord> events = RecordedEvents(*events_);
  ASSERT_EQ(events.size(), 3u);
  EXPECT_EQ(events[0].event_id, kEventMessageAdded);
  EXPECT_EQ(events[0].event_type, kEventTypeInformation);
  // The event's value carries the message id, and events come back in the order of the adds.
  EXPECT_EQ(events[2].value, 3u);

  ASSERT_EQ(store_->DeleteMessage(1), kOk);
  // The last message moves into the gap, so the order changes from 1, 2, 3 to 3, 2.
  EXPECT_EQ(ReadCfg("messages.txt"), "3^three\n2^two\n");
  EXPECT_EQ(store_->DeleteMessage(1), kErrMessageNotFound);
  // The null output is not touched when the id is not found.
  EXPECT_EQ(store_->FindMessage(1, nullptr), kErrMessageNotFound);
  int32_t id = 0;
  // Two messages remain, so index 2 is the first one past the end.
  EXPECT_EQ(store_->GetMessageIdAt(2, &id), kErrMessageIndex);
  Message message;
  EXPECT_EQ(store_->GetMessageAt(-1, &message), kErrMessageIndex);
  EXPECT_EQ(RecordedEvents(*events_).size(), 3u) << "a delete records no event";
}

}  // namespace
