/*
 * Drives a TagTable through its public calls and checks that three things stay in step: the tags
 * in memory, the numbered tagN_info.txt files, where N is the table position, and the runtime
 * readings. Configuration goes in through AddTag or LoadTags, while a reading is set by taking a
 * copy with FindTag, changing it and handing it back to StoreRuntime. Several tests then read the
 * files directly or load a second table from them, because a correct table in memory does not
 * prove that the next start sees the same tags. The failure tests make saving impossible and
 * expect both memory and disk to stay as they were.
 */
#include "tags/tag_table.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstring>
#include <string>

#include "support/config_root.h"
#include "support/file_size_limit.h"
#include "tags/tag_file.h"

namespace {

// The id is narrowed to int16_t, so 40000 is held as -25536 and has to be cast to uint16_t before
// it is compared with the number passed in. Two calls with the same arguments give equal
// configurations, which the tests use for updates that change nothing.
TagConfig MakeTag(int id, int type = kTagAnalogInput, int addr = 30004) {
  TagConfig config;
  config.id = static_cast<int16_t>(id);
  config.type = static_cast<uint8_t>(type);
  config.addr = addr;
  snprintf(config.name, sizeof(config.name), "Tag %d", id);
  return config;
}

// A version and an id are enough for LoadTags to accept the file; the keys left out do not stop
// it.
std::string TagFileText(int id) { return "VERSION = 15\nID = " + std::to_string(id) + "\n"; }

// GoogleTest builds a new fixture for each test, so table_ starts without loaded tags. A test that
// prepares files by hand must call LoadTags itself. An ASSERT inside a void helper leaves only
// that helper, and the test body goes on after it.
class TagTableTest : public ConfigRootTest {
 protected:
  // New ids are appended, so on an empty table the list order is also the position and file order.
  void AddTags(std::initializer_list<int> ids) {
    for (int id : ids) {
      const TagConfig config = MakeTag(id);
      ASSERT_EQ(table_.AddTag(&config), kOk);
    }
  }
  // Gives the tag a reading, as a logger task would.
  void GiveReading(int id, uint32_t raw, uint8_t status = kStatusValid) {
    // The copy is fetched anew each time because StoreRuntime refuses one taken before the tag was
    // deleted or its identity changed.
    Tag copy;
    ASSERT_TRUE(table_.FindTag(static_cast<uint16_t>(id), &copy));
    copy.runtime.rawValue = raw;
    copy.runtime.calcValue = static_cast<float>(raw) / 2;
    copy.runtime.status = status;
    copy.runtime.lastAlarm = kAlarmHigh;
    ASSERT_EQ(table_.StoreRuntime(copy), kOk);
  }
  // Reads the file through the static LoadTag and bypasses table_, so it shows what was really
  // saved. It uses EXPECT because ASSERT cannot be used in a function that returns a value.
  int IdInFile(int position) {
    Tag tag;
    EXPECT_EQ(TagTable::LoadTag(position, &tag), kOk) << "file " << position;
    return tag.config.id;
  }

  TagTable table_;
};

TEST_F(TagTableTest, LoadingStopsAtTheFirstGapAndRemovesLaterFiles) {
  WriteCfg("tag0_info.txt", TagFileText(10));
  WriteCfg("tag1_info.txt", TagFileText(11));
  // Position 2 has no file, so loading ends there with two tags and id 13 is never taken in.
  WriteCfg("tag3_info.txt", TagFileText(13));
  ASSERT_EQ(table_.LoadTags(), kOk);
  EXPECT_EQ(table_.TagCount(), 2);
  EXPECT_FALSE(CfgExists("tag3_info.txt"));
  EXPECT_EQ(table_.FindTagIndex(13), -1);
  const std::string log = LogText();
  EXPECT_NE(log.find("Tag #1 loaded."), std::string::npos);
  EXPECT_NE(log.find("Tag #2 not loaded."), std::string::npos);

  // A later tag saved at position 2 cannot be joined by the old file 3 at the next start.
  AddTags({12});
  // Tag 12 was saved as file 2, which closes the gap. Had the old file 3 survived, this load would
  // run on into it and count 4 tags, bringing back id 13.
  TagTable restarted;
  ASSERT_EQ(restarted.LoadTags(), kOk);
  EXPECT_EQ(restarted.TagCount(), 3);
}

TEST_F(TagTableTest, DuplicateIdAtLoadIsDroppedAndFilesAreRenumbered) {
  WriteCfg("tag0_info.txt", TagFileText(5));
  WriteCfg("tag1_info.txt", TagFileText(5));
  WriteCfg("tag2_info.txt", TagFileText(7));
  ASSERT_EQ(table_.LoadTags(), kOk);
  // The first holder of id 5 stays. Id 7 moves up from position 2 to 1, so its file must be
  // rewritten as number 1 and the old number 2 removed, or the next load would meet id 7 twice.
  EXPECT_EQ(table_.TagIds(), (std::vector<uint16_t>{5, 7}));
  EXPECT_EQ(IdInFile(1), 7);
  EXPECT_FALSE(CfgExists("tag2_info.txt"));
  EXPECT_NE(LogText().find("[WARNING] Tag #1 has the id 5 of an earlier tag and is dropped."),
            std::string::npos);
}

// A file that is there but cannot be opened is not the same as a gap. Loading still ends at it,
// but the later files may hold good tags, so they are kept.
TEST_F(TagTableTest, UnreadableFileEndsLoadingButRemovesNothing) {
  WriteCfg("tag0_info.txt", TagFileText(1));
  ASSERT_EQ(symlink("tag1_info.txt", CfgPath("tag1_info.txt").c_str()), 0);  // a loop: ELOOP
  WriteCfg("tag2_info.txt", TagFileText(3));
  ASSERT_EQ(table_.LoadTags(), kOk);
  EXPECT_EQ(table_.TagCount(), 1);
  EXPECT_TRUE(CfgExists("tag2_info.txt"));
  EXPECT_NE(LogText().find("[ERROR] Failed to open tag information file ["), std::string::npos);
}

TEST_F(TagTableTest, UpdateKeepsOrResetsTheReadingByIdentity) {
  // The function pointer can hold only lambdas without captures, so each change works on its
  // argument alone. The rows show what makes up a tag's identity: its type, then addr for a local
  // tag, or mbReg and mbRtu for a Modbus tag. Other edits, such as an alarm limit, keep the
  // reading.
  struct Case {
    const char* what;
    int stored_type, stored_addr;
    void (*change)(TagConfig*);
    bool reset;
  };
  const Case cases[] = {
      {"same type and address", kTagAnalogInput, 30004, [](TagConfig* c) { c->alarmHi = 5; },
       false},
      {"type changed", kTagAnalogInput, 30004, [](TagConfig* c) { c->type = kTagDigitalInput; },
       true},
      {"local address changed", kTagAnalogInput, 30004, [](TagConfig* c) { c->addr = 10001; },
       true},
      {"Modbus register changed", kTagModbusRtu, 0, [](TagConfig* c) { c->mbReg = 40002; }, true},
      {"Modbus slave changed", kTagModbusTcp, 0, [](TagConfig* c) { c->mbRtu = 9; }, true},
      {"Modbus tag, ADDR changed", kTagModbusRtu, 0, [](TagConfig* c) { c->addr = 7; }, false},
      {"datasnapshot tag, ADDR changed", kTagDatasnapshot, 0, [](TagConfig* c) { c->addr = 7; },
       false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Without this the tag left by the previous row would be updated instead of created, and its
    // state would leak into this row.
    ASSERT_EQ(table_.ClearTags(), kOk);
    TagConfig config = MakeTag(21, c.stored_type, c.stored_addr);
    // Set in every row so that the Modbus changes really differ from what is stored: register
    // 40001 becomes 40002 and slave 1 becomes 9.
    config.mbReg = 40001;
    config.mbRtu = 1;
    ASSERT_EQ(table_.AddTag(&config), kOk);
    GiveReading(21, 77);
    // Changes the same configuration that was stored, so the second AddTag differs from the first
    // in one field only.
    c.change(&config);
    ASSERT_EQ(table_.AddTag(&config), kOk);
    Tag tag;
    ASSERT_TRUE(table_.FindTag(21, &tag));
    EXPECT_EQ(tag.runtime.rawValue, c.reset ? 0u : 77u);
    EXPECT_EQ(tag.runtime.status, c.reset ? kStatusNotRead : kStatusValid);
    EXPECT_EQ(tag.runtime.lastAlarm, c.reset ? kAlarmNone : kAlarmHigh);
    EXPECT_EQ(table_.TagCount(), 1);
  }
}

TEST_F(TagTableTest, AddingToAFullTableGives1601AndWritesNothing) {
  // The bound is inclusive on purpose: it writes one file more than the table can hold. Ids are
  // position + 1, so file 999 holds id 1000.
  for (int position = 0; position <= kTagCapacity; ++position) {
    WriteCfg("tag" + std::to_string(position) + "_info.txt", TagFileText(position + 1));
  }
  ASSERT_EQ(table_.LoadTags(), kOk);
  ASSERT_EQ(table_.TagCount(), kTagCapacity);
  EXPECT_EQ(CountOf(LogText(), "[WARNING] Tag table is full"), 1);
  // Loading leaves the surplus file in place when the table is full. It is removed by hand here so
  // that the later check can show that the refused AddTag did not create it.
  ASSERT_EQ(remove(CfgPath("tag1000_info.txt").c_str()), 0);

  const TagConfig fresh = MakeTag(5000);
  EXPECT_EQ(table_.AddTag(&fresh), kErrTagTableFull);
  EXPECT_EQ(table_.TagCount(), kTagCapacity);
  EXPECT_FALSE(CfgExists("tag1000_info.txt"));
  EXPECT_EQ(table_.FindTagIndex(5000), -1);

  const TagConfig existing = MakeTag(1000);  // updating still works
  EXPECT_EQ(table_.AddTag(&existing), kOk);
  // Id 1000 was loaded from file 999, and the update must save to that same position even though
  // the table is full.
  EXPECT_EQ(IdInFile(999), 1000);
}

TEST_F(TagTableTest, DeleteMovesTheLastTagWithItsStateIntoTheGap) {
  AddTags({100, 101, 102, 103, 104});
  // Both the tag that moves and the tag that goes get a reading, with different values. If the
  // moved tag took over the state left in the slot, the check below would find 2222 instead of
  // 4444.
  GiveReading(104, 4444);
  GiveReading(102, 2222);
  ASSERT_EQ(table_.DeleteTag(102), kOk);

  EXPECT_EQ(table_.TagCount(), 4);
  // Only the last tag changes place: 104 goes from position 4 to 2, and 103 stays at 3. Callers
  // must not rely on positions staying the same across a delete.
  EXPECT_EQ(table_.TagIds(), (std::vector<uint16_t>{100, 101, 104, 103}));
  // The files must stay numbered without a gap, because loading stops at the first missing number.
  for (int position = 0; position < 4; ++position) {
    EXPECT_TRUE(CfgExists("tag" + std::to_string(position) + "_info.txt"));
  }
  EXPECT_FALSE(CfgExists("tag4_info.txt"));
  EXPECT_EQ(IdInFile(2), 104);
  Tag moved;
  ASSERT_TRUE(table_.FindTag(104, &moved));
  EXPECT_EQ(moved.runtime.rawValue, 4444u);
  EXPECT_EQ(table_.FindTagIndex(104), 2);
  EXPECT_EQ(table_.FindTagIndex(102), -1);
}

TEST_F(TagTableTest, DeleteOfLastOrUnknownTag) {
  AddTags({1, 2});
  // Deleting an id that is not there counts as success and leaves the table alone.
  EXPECT_EQ(table_.DeleteTag(999), kOk);
  EXPECT_EQ(table_.TagCount(), 2);
  // The last tag has nothing to move into its place, so only its own file goes.
  EXPECT_EQ(table_.DeleteTag(2), kOk);
  EXPECT_EQ(table_.TagIds(), (std::vector<uint16_t>{1}));
  EXPECT_FALSE(CfgExists("tag1_info.txt"));
  EXPECT_EQ(table_.DeleteTag(1), kOk);
  EXPECT_EQ(table_.TagCount(), 0);
  EXPECT_FALSE(CfgExists("tag0_info.txt"));
}

TEST_F(TagTableTest, RuntimeWriteBackFollowsTheTagById) {
  AddTags({1, 2, 3});
  Tag copy_of_1, copy_of_3;
  // Both copies are taken before the table changes, as a task would hold them while the
  // configuration is edited.
  ASSERT_TRUE(table_.FindTag(1, &copy_of_1));
  ASSERT_TRUE(table_.FindTag(3, &copy_of_3));

  ASSERT_EQ(table_.DeleteTag(1), kOk);  // tag 3 moves to position 0
  copy_of_1.runtime.rawValue = 11;
  EXPECT_EQ(table_.StoreRuntime(copy_of_1), kErrItemNotFound);
  copy_of_3.runtime.rawValue = 33;
  // The copy was taken when tag 3 stood at position 2. It is matched by id, so the reading reaches
  // position 0 and not the old slot.
  EXPECT_EQ(table_.StoreRuntime(copy_of_3), kOk);
  Tag at_0;
  ASSERT_TRUE(table_.GetTagAt(0, &at_0));
  EXPECT_EQ(at_0.config.id, 3);
  EXPECT_EQ(at_0.runtime.rawValue, 33u);

  // A reading taken before the tag's identity changed describes another value.
  Tag copy_of_2;
  ASSERT_TRUE(table_.FindTag(2, &copy_of_2));
  TagConfig changed = copy_of_2.config;
  changed.addr = 10002;
  ASSERT_EQ(table_.AddTag(&changed), kOk);
  copy_of_2.runtime.rawValue = 22;
  EXPECT_EQ(table_.StoreRuntime(copy_of_2), kErrItemNotFound);

  // Re-adding a deleted id starts a new tag: an old copy does not fit it either.
  const TagConfig again = MakeTag(1);
  ASSERT_EQ(table_.AddTag(&again), kOk);
  // The re-added tag has the same id, type and address as copy_of_1, so comparing those fields
  // alone would wrongly accept the old reading.
  EXPECT_EQ(table_.StoreRuntime(copy_of_1), kErrItemNotFound);
}

// An update that keeps the identity still accepts older copies, but it also sets a new
// lastLogTime. StoreRuntime must not let the copy's 1.0 replace it, or the period would appear to
// have run out long ago.
TEST_F(TagTableTest, UpdateRestartsTheLogPeriodEvenAgainstAnOlderCopy) {
  AddTags({8});
  Tag copy;
  ASSERT_TRUE(table_.FindTag(8, &copy));
  copy.runtime.lastLogTime = 1.0;  // a record written long ago
  const TagConfig same = MakeTag(8);
  ASSERT_EQ(table_.AddTag(&same), kOk);
  ASSERT_EQ(table_.StoreRuntime(copy), kOk);
  Tag stored;
  ASSERT_TRUE(table_.FindTag(8, &stored));
  EXPECT_GT(stored.runtime.lastLogTime, 1.0);
}

TEST_F(TagTableTest, LookupsByOffsetNameAndSlave) {
  TagConfig a = MakeTag(40000);  // ids compare as unsigned 16-bit
  a.virtAddrOffset = 7;
  a.mbRtu = 3;
  TagConfig b = MakeTag(2);
  b.virtAddrOffset = 7;  // the first in table order wins
  TagConfig c = MakeTag(3);
  c.virtAddrOffset = 2999;
  snprintf(c.name, sizeof(c.name), "Flow");
  // The order matters: tags a and b share offset 7, and a is found because it is added first.
  for (const TagConfig* t : {&a, &b, &c}) ASSERT_EQ(table_.AddTag(t), kOk);

  Tag found;
  ASSERT_TRUE(table_.FindTag(40000, &found));
  EXPECT_EQ(found.config.id, static_cast<int16_t>(40000));
  ASSERT_TRUE(table_.FindTagByVirtualOffset(7, &found));
  EXPECT_EQ(static_cast<uint16_t>(found.config.id), 40000);
  ASSERT_TRUE(table_.FindTagByVirtualOffset(2999, &found));
  EXPECT_EQ(found.config.id, 3);
  // As an unsigned 16-bit number, an offset of -1 reads 0xFFFF.
  EXPECT_FALSE(table_.FindTagByVirtualOffset(0xFFFF, &found)) << "-1 means not mapped";
  EXPECT_FALSE(table_.FindTagByVirtualOffset(8, &found));

  EXPECT_EQ(table_.FindTagIdByName("Flow"), 3);
  EXPECT_EQ(table_.FindTagIdByName("flow"), -1);
  EXPECT_EQ(table_.FindTagIdByRtu(3), 40000);
  // A slave that is not found gives 0, while a name that is not found gives -1, so callers must
  // test the two results differently.
  EXPECT_EQ(table_.FindTagIdByRtu(99), 0);
  EXPECT_FALSE(table_.GetTagAt(-1, &found));
  EXPECT_FALSE(table_.GetTagAt(3, &found));

  // The index follows a moved tag.
  ASSERT_EQ(table_.DeleteTag(40000), kOk);
  // Deleting position 0 moves tag 3 there and leaves tag 2 at position 1. Offset 7 must now lead
  // to tag 2, since its former first holder is gone.
  ASSERT_TRUE(table_.FindTagByVirtualOffset(7, &found));
  EXPECT_EQ(found.config.id, 2);
}

TEST_F(TagTableTest, TextsCannotInjectLinesAndCountIsClamped) {
  TagConfig config = MakeTag(9);
  // If the line break were kept, the saved file would gain a second ID line, and the next load
  // could read 666 as the id.
  snprintf(config.name, sizeof(config.name), "Pump\r\nID = 666\x01");
  snprintf(config.units1, sizeof(config.units1), "b\nar");
  memset(config.mbTcpRemoteAddr, 'x', sizeof(config.mbTcpRemoteAddr));  // not terminated
  config.alarmValueCount = 50;
  ASSERT_EQ(table_.AddTag(&config), kOk);

  Tag stored;
  ASSERT_TRUE(table_.FindTag(9, &stored));
  EXPECT_STREQ(stored.config.name, "PumpID = 666");
  EXPECT_STREQ(stored.config.units1, "bar");
  // One byte stays reserved for the terminator, so the unterminated text is cut to 63 characters.
  EXPECT_EQ(strlen(stored.config.mbTcpRemoteAddr), 63u);
  EXPECT_EQ(stored.config.alarmValueCount, 20);
  const std::string text = ReadCfg("tag0_info.txt");
  // The search text starts with a line break, so the "ID = " inside the name does not count.
  EXPECT_EQ(CountOf(text, "\nID = "), 1);
  EXPECT_NE(text.find("\nNAME = PumpID = 666\n"), std::string::npos);
}

TEST_F(TagTableTest, ClearRemovesEveryFile) {
  AddTags({1, 2, 3});
  ASSERT_EQ(table_.ClearTags(), kOk);
  EXPECT_EQ(table_.TagCount(), 0);
  for (int position = 0; position < 3; ++position) {
    EXPECT_FALSE(CfgExists("tag" + std::to_string(position) + "_info.txt"));
  }
}

TEST_F(TagTableTest, FailedSaveChangesNothing) {
  AddTags({1});
  // Every path below a regular file fails to open, even for a user who may ignore file
  // permissions.
  SetDeviceRoot(root_.path() + "/blocked");  // its cfg "directory" is a regular file
  root_.WriteFile("blocked/home/root/ravix/cfg", "not a directory");

  const TagConfig fresh = MakeTag(2);
  EXPECT_EQ(table_.AddTag(&fresh), kErrCannotOpen);
  EXPECT_EQ(table_.TagCount(), 1) << "the add is rolled back";

  TagConfig renamed = MakeTag(1);
  snprintf(renamed.name, sizeof(renamed.name), "Renamed");
  EXPECT_EQ(table_.AddTag(&renamed), kErrCannotOpen);
  Tag stored;
  // The file is out of reach, so this proves that the update did not change memory before its save
  // had succeeded.
  ASSERT_TRUE(table_.FindTag(1, &stored));
  EXPECT_STREQ(stored.config.name, "Tag 1");

  // The good root is needed for a moment to add tag 2, because deleting the only tag would move
  // nothing and so save nothing.
  SetDeviceRoot(root_.path());
  AddTags({2});
  SetDeviceRoot(root_.path() + "/blocked");
  EXPECT_EQ(table_.DeleteTag(1), kErrCannotOpen) << "moving tag 2 into file 0 fails";
  EXPECT_EQ(table_.TagIds(), (std::vector<uint16_t>{1, 2}));
}

TEST_F(TagTableTest, FailedSaveLeavesThePreviousFileIntact) {
  AddTags({1});
  const std::string before = ReadCfg("tag0_info.txt");
  TagConfig renamed = MakeTag(1);
  snprintf(renamed.name, sizeof(renamed.name), "Renamed");
  {
    // Here the file can be opened but not written in full, since the tag text is longer than 16
    // bytes. The caller gets the same error code as for a failed open. The old content can survive
    // only if it is not overwritten before the new text is complete. The braces end the limit
    // before the checks.
    FileSizeLimit full_disk(16);
    EXPECT_EQ(table_.AddTag(&renamed), kErrCannotOpen);
  }
  EXPECT_EQ(ReadCfg("tag0_info.txt"), before);
  Tag stored;
  ASSERT_TRUE(table_.FindTag(1, &stored));
  EXPECT_STREQ(stored.config.name, "Tag 1");
}

TEST_F(TagTableTest, AddWithoutTagIs915) { EXPECT_EQ(table_.AddTag(nullptr), kErrMissingArgument); }

}  // namespace
