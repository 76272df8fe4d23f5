/*
 * Exercises the contact list together with its text file and event log. Loading replaces the list
 * with what the file holds; a successful add, delete or clear rewrites the file, and an add also
 * records an event. When saving fails, list, file and events must stay as they were. The tests
 * read the file back as text, so its format is fixed here as well.
 */
#include "notify/contact_store.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "datalog/data_file_manager.h"
#include "datalog/event_ids.h"
#include "support/config_root.h"
#include "support/file_size_limit.h"
#include "support/recorded_events.h"

namespace {

// Sets one name and one email and leaves the other fields empty, which is why the expected lines
// have runs of ^. Longer texts are cut to the field by snprintf.
Contact MakeContact(int id, const char* name1 = "Ann", const char* email1 = "ann@example.com") {
  Contact contact;
  contact.id = id;
  snprintf(contact.name1, sizeof(contact.name1), "%s", name1);
  snprintf(contact.email1, sizeof(contact.email1), "%s", email1);
  return contact;
}

class ContactStoreTest : public ConfigRootTest {
 protected:
  void SetUp() override {
    ConfigRootTest::SetUp();
    // The event log writes below this directory, so it has to exist before contacts are added.
    MakeDirectories(root_.path() + "/home/root/ravix/data");
    events_.reset(new DataFileManager);
    store_.reset(new ContactStore(events_.get()));
  }

  // A failed ASSERT leaves this helper but not the test that called it.
  void Add(const Contact& contact) { ASSERT_EQ(store_->AddContact(&contact), kOk); }
  std::vector<int32_t> Ids() const {
    std::vector<int32_t> ids;
    for (const Contact& contact : store_->SnapshotContacts()) ids.push_back(contact.id);
    return ids;
  }

  // The store keeps using this manager, so it is declared first and thereby destroyed last.
  std::unique_ptr<DataFileManager> events_;
  std::unique_ptr<ContactStore> store_;
};

TEST_F(ContactStoreTest, FileFieldsAreInFileOrderAndRoundTrip) {
  // Eight fields in the order id, name1, name2, extra, phone1, phone2, email1, email2, each with a
  // different text so that swapped fields show up.
  const std::string line =
      "4^Ann^Lee^night shift^+15550001^+15550002^ann@example.com^lee@example.com\n";
  WriteCfg("contacts.txt", "# on call\n\n" + line + "7^^^^^^^\n");
  ASSERT_EQ(store_->LoadContacts(), kOk);
  ASSERT_EQ(store_->ContactCount(), 2);

  Contact ann;
  ASSERT_EQ(store_->FindContact(4, &ann), kOk);
  EXPECT_STREQ(ann.name1, "Ann");
  EXPECT_STREQ(ann.name2, "Lee");
  EXPECT_STREQ(ann.extra, "night shift");
  EXPECT_STREQ(ann.phone1, "+15550001");
  EXPECT_STREQ(ann.phone2, "+15550002");
  EXPECT_STREQ(ann.email1, "ann@example.com");
  EXPECT_STREQ(ann.email2, "lee@example.com");
  Contact empty;
  ASSERT_EQ(store_->FindContact(7, &empty), kOk);
  EXPECT_STREQ(empty.name1, "");
  EXPECT_STREQ(empty.email2, "");

  ASSERT_EQ(store_->SaveContacts(), kOk);
  // Comment and blank lines are skipped on loading and so are gone after a save. Empty fields keep
  // their separators.
  EXPECT_EQ(ReadCfg("contacts.txt"), line + "7^^^^^^^\n");
}

TEST_F(ContactStoreTest, LoadSkipsBadLinesCutsLongFieldsAndDropsRepeatedIds) {
  WriteCfg("contacts.txt",
           "1^a^b^c^d^e^f\n"                                   // seven fields
           "2^" + std::string(40, 'n') + "^^^^^^\n"            // name1 too long
           "3^first^^^^^^\n"
           "3^second^^^^^^\n");
  ASSERT_EQ(store_->LoadContacts(), kOk);
  // The line with seven fields is skipped whole, the long name costs just its tail, and of two
  // lines with id 3 the first one wins.
  EXPECT_EQ(Ids(), (std::vector<int32_t>{2, 3}));
  Contact contact;
  ASSERT_EQ(store_->FindContact(2, &contact), kOk);
  // 40 letters become 29, since one byte of the field is kept for the terminating zero.
  EXPECT_EQ(std::string(contact.name1), std::string(29, 'n'));
  ASSERT_EQ(store_->FindContact(3, &contact), kOk);
  EXPECT_STREQ(contact.name1, "first");
  EXPECT_TRUE(LogHas("[ERROR] Incorrect CONTACT line detected."));
  EXPECT_TRUE(LogHas("[ERROR] LINE: [1^a^b^c^d^e^f]."));
  EXPECT_TRUE(LogHas("[WARNING] CONTACT id 3 repeats an earlier one"));
}

TEST_F(ContactStoreTest, MissingFileLeavesTheStoreEmpty) {
  // Puts a contact in memory first, so the test can tell that a failed load empties the list
  // instead of keeping the old one.
  Add(MakeContact(1));
  ASSERT_EQ(remove(CfgPath("contacts.txt").c_str()), 0);
  EXPECT_EQ(store_->LoadContacts(), kErrCannotOpen);
  EXPECT_EQ(store_->ContactCount(), 0);
  EXPECT_TRUE(LogHas("[ERROR] Failed to open CONTACTS file ["));
}

TEST_F(ContactStoreTest, DeleteMovesTheLastContactIntoTheGap) {
  Add(MakeContact(1, "One"));
  Add(MakeContact(2, "Two"));
  Add(MakeContact(3, "Three"));
  ASSERT_EQ(store_->DeleteContact(1), kOk);
  // The last contact takes the freed place: 1, 2, 3 becomes 3, 2. An index held across a delete
  // may therefore point to another contact.
  EXPECT_EQ(Ids(), (std::vector<int32_t>{3, 2}));
  EXPECT_EQ(ReadCfg("contacts.txt"),
            "3^Three^^^^^ann@example.com^\n2^Two^^^^^ann@example.com^\n");
  EXPECT_EQ(store_->DeleteContact(1), kErrContactNotFound);
  ASSERT_EQ(store_->ClearContacts(), kOk);
  // Clearing leaves an empty file in place, not a missing one.
  EXPECT_EQ(ReadCfg("contacts.txt"), "");
}

TEST_F(ContactStoreTest, FullStoreRefusesNewIdsAndLeavesTheFileAlone) {
  // Ids run from 1 to the capacity of 25, which makes 26 new and 25 the last one stored.
  for (int id = 1; id <= kContactCapacity; ++id) Add(MakeContact(id));
  const std::string before = ReadCfg("contacts.txt");
  const Contact extra = MakeContact(26);
  EXPECT_EQ(store_->AddContact(&extra), kErrContactsFull);
  EXPECT_EQ(ReadCfg("contacts.txt"), before);

  Add(MakeContact(25, "Replaced"));  // an existing id still fits
  EXPECT_EQ(store_->ContactCount(), kContactCapacity);
  Contact last;
  // A replacement keeps its place in the list, so id 25 is still at the last index.
  ASSERT_EQ(store_->GetContactAt(kContactCapacity - 1, &last), kOk);
  EXPECT_STREQ(last.name1, "Replaced");
}

TEST_F(ContactStoreTest, AddingRecordsEvent23WithTheId) {
  Add(MakeContact(12));
  Add(MakeContact(12, "Again"));  // a replacement is recorded too
  const std::vector<EventRecord> events = RecordedEvents(*events_);
  ASSERT_EQ(events.size(), 2u);
  for (const EventRecord& event : events) {
    EXPECT_EQ(event.event_id, kEventContactAdded);
    EXPECT_EQ(event.event_type, kEventTypeInformation);
    EXPECT_EQ(event.value, 12u);
  }
}

TEST_F(ContactStoreTest, FailedSaveChangesNothingAndRecordsNoEvent) {
  Add(MakeContact(1));
  Add(MakeContact(2));
  const std::string before = ReadCfg("contacts.txt");
  {
    // Files may not grow past 8 bytes inside this scope, less than one contact line needs, so
    // every save fails as on a full disk. The limit must be gone before the checks that follow.
    FileSizeLimit full_disk(8);
    const Contact third = MakeContact(3);
    EXPECT_EQ(store_->AddContact(&third), kErrCannotOpen);
    EXPECT_EQ(store_->DeleteContact(1), kErrCannotOpen);
  }
  EXPECT_EQ(ReadCfg("contacts.txt"), before);
  // Both the refused add and the refused delete must leave the list in memory alone too, or it
  // would disagree with the file.
  EXPECT_EQ(Ids(), (std::vector<int32_t>{1, 2}));
  // The two events come from the successful adds at the start.
  EXPECT_EQ(RecordedEvents(*events_).size(), 2u);

  SetDeviceRoot(root_.path() + "/blocked");  // its cfg "directory" is a regular file
  // With a regular file where the directory should be, nothing below it can be opened, so this
  // save fails on opening rather than on writing.
  root_.WriteFile("blocked/home/root/ravix/cfg", "not a directory");
  EXPECT_EQ(store_->ClearContacts(), kErrCannotOpen);
  EXPECT_EQ(store_->ContactCount(), 2);
  EXPECT_EQ(ReadCfg("contacts.txt"), before);
}

TEST_F(ContactStoreTest, FieldsCannotStartALineOrAField) {
  Contact contact = MakeContact(5, "Ann^9^x\r\n6^Eve", "a\tb@example.com");
  Add(contact);
  // Separators and control characters are removed, not replaced: Ann^9^x, a line break and 6^Eve
  // run together as Ann9x6Eve. Kept as they were, they would have loaded as a second contact with
  // id 6.
  EXPECT_EQ(ReadCfg("contacts.txt"), "5^Ann9x6Eve^^^^^ab@example.com^\n");
  ContactStore reloaded(events_.get());
  ASSERT_EQ(reloaded.LoadContacts(), kOk);
  EXPECT_EQ(reloaded.ContactCount(), 1);
}

TEST_F(ContactStoreTest, IndexesOutsideTheStoreAreRefused) {
  Add(MakeContact(8));
  Contact contact;
  int32_t id = 0;
  // With one contact stored, index 0 is the single valid one; these lie just below and just above
  // it.
  for (int32_t index : {-1, 1}) {
    EXPECT_EQ(store_->GetContactAt(index, &contact), kErrContactIndex) << index;
    EXPECT_EQ(store_->GetContactIdAt(index, &id), kErrContactIndex) << index;
  }
  ASSERT_EQ(store_->GetContactIdAt(0, &id), kOk);
  EXPECT_EQ(id, 8);

  contact = MakeContact(8);
  snprintf(contact.phone2, sizeof(contact.phone2), "+15550002");
  std::string text;
  // Indexes count from zero, so 1 selects phone2 and 0 selects email1. There are two of each,
  // which makes 2 and -1 out of range.
  ASSERT_EQ(ContactStore::GetContactPhone(contact, 1, &text), kOk);
  EXPECT_EQ(text, "+15550002");
  ASSERT_EQ(ContactStore::GetContactEmail(contact, 0, &text), kOk);
  EXPECT_EQ(text, "ann@example.com");
  EXPECT_EQ(ContactStore::GetContactPhone(contact, 2, &text), kErrBadIndex);
  EXPECT_EQ(ContactStore::GetContactEmail(contact, -1, &text), kErrBadIndex);
}

}  // namespace
