/*
 * Exercises ValueMapStore through its public calls, checking the items in memory against the text
 * of bmap_items.txt, which the store loads from and saves to. A test seeds that file with WriteCfg
 * or fills store_ through Add, acts on the store, then compares Ids(), ReadCfg() or LogText().
 * Item order matters throughout, because the file lists items in the order the store holds them.
 */
#include "tags/value_map_store.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>

#include "support/config_root.h"
#include "support/file_size_limit.h"

namespace {

// A text longer than the item's array is cut to fit and still ends in a null.
ValueMapItem MakeItem(int id, int tag_id, int value, const char* text) {
  ValueMapItem item;
  item.id = id;
  item.tagId = tag_id;
  item.value = value;
  snprintf(item.text, sizeof(item.text), "%s", text);
  return item;
}

class ValueMapStoreTest : public ConfigRootTest {
 protected:
  // A failed ASSERT returns from Add only, so the calling test carries on after it.
  void Add(const ValueMapItem& item) { ASSERT_EQ(store_.AddValueMapItem(&item), kOk); }
  std::vector<int32_t> Ids() const {
    std::vector<int32_t> ids;
    for (const ValueMapItem& item : store_.SnapshotValueMap()) ids.push_back(item.id);
    return ids;
  }

  ValueMapStore store_;
};

TEST_F(ValueMapStoreTest, LoadSkipsBadLinesAndFindsByTagAndValue) {
  // Items 5, 6 and 7 load. The three-field line is rejected and logged, and item 6 loses its outer
  // blanks and carriage return but keeps its inner ones.
  WriteCfg("bmap_items.txt",
           "# texts of the valve\n"
           "5^12^3^Open\n"
           "5^12^3\n"
           "\n"
           "  6^12^4^Half open = 50%  \r\n"
           "7^13^0^\n");  // an empty text is still an item
  ASSERT_EQ(store_.LoadValueMap(), kOk);
  EXPECT_EQ(store_.ValueMapCount(), 3);

  ValueMapItem found;
  ASSERT_EQ(store_.GetVMapItem(12, 3, &found), kOk);
  EXPECT_EQ(found.id, 5);
  EXPECT_STREQ(found.text, "Open");
  ASSERT_EQ(store_.GetVMapItem(12, 4, &found), kOk);
  EXPECT_STREQ(found.text, "Half open = 50%");
  // Tag 13 exists only with value 0 and value 3 only under tag 12, so both must match.
  EXPECT_EQ(store_.GetVMapItem(13, 3, &found), kErrValueMapNotFound);

  const std::string log = LogText();
  EXPECT_NE(log.find("[ERROR] Incorrect VALUE MAP line detected."), std::string::npos);
  EXPECT_NE(log.find("[ERROR] LINE: [5^12^3]."), std::string::npos);
}

TEST_F(ValueMapStoreTest, MissingFileLeavesTheStoreEmpty) {
  ASSERT_EQ(store_.AddValueMapItem(nullptr), kErrNoItem);
  // Adding also saves the file, which gives remove() something to delete and leaves an item in
  // memory that the failed load must discard.
  Add(MakeItem(1, 1, 1, "x"));
  ASSERT_EQ(remove(CfgPath("bmap_items.txt").c_str()), 0);
  EXPECT_EQ(store_.LoadValueMap(), kErrCannotOpen);
  EXPECT_EQ(store_.ValueMapCount(), 0);
  EXPECT_NE(LogText().find("Failed to open VALUE MAP file ["), std::string::npos);
}

TEST_F(ValueMapStoreTest, AddReplacesByIdAndDeleteMovesTheLastItem) {
  Add(MakeItem(1, 12, 0, "Closed"));
  Add(MakeItem(2, 12, 1, "Open"));
  Add(MakeItem(3, 12, 2, "Fault"));
  Add(MakeItem(2, 12, 1, "Opened"));  // in place
  EXPECT_EQ(Ids(), (std::vector<int32_t>{1, 2, 3}));

  // The last item fills the gap: 1, 2, 3 becomes 3, 2.
  ASSERT_EQ(store_.DeleteValueMapItem(1), kOk);
  EXPECT_EQ(Ids(), (std::vector<int32_t>{3, 2}));
  EXPECT_EQ(ReadCfg("bmap_items.txt"), "3^12^2^Fault\n2^12^1^Opened\n");
  EXPECT_FALSE(CfgExists("vmap_items.txt")) << "the bit map's file is not touched";

  EXPECT_EQ(store_.DeleteValueMapItem(1), kErrValueMapNotFound);
  EXPECT_EQ(store_.FindValueMapItem(1, nullptr), kErrValueMapNotFound);
  ValueMapItem item;
  // Two items remain, so index 2 is one past the end.
  EXPECT_EQ(store_.GetValueMapItemAt(2, &item), kErrNoItem);
  EXPECT_EQ(store_.GetValueMapItemAt(-1, &item), kErrNoItem);
  EXPECT_EQ(store_.GetValueMapItemAt(0, nullptr), kErrNoItem);
  ASSERT_EQ(store_.GetValueMapItemAt(1, &item), kOk);
  EXPECT_STREQ(item.text, "Opened");

  ASSERT_EQ(store_.ClearValueMap(), kOk);
  EXPECT_EQ(store_.ValueMapCount(), 0);
  EXPECT_EQ(ReadCfg("bmap_items.txt"), "");
}

TEST_F(ValueMapStoreTest, DeleteComparesIdsAsSigned16Bit) {
  // 65537 is 0x10001; its low 16 bits are 1, so deleting id 1 matches it.
  Add(MakeItem(65537, 1, 1, "a"));
  EXPECT_EQ(store_.DeleteValueMapItem(1), kOk);
  EXPECT_EQ(store_.ValueMapCount(), 0);
}

TEST_F(ValueMapStoreTest, FullStoreRefusesNewItemsButReplacesOld) {
  std::string text;
  // Ids 0 to 999 fill the store; the five lines beyond them give a single warning.
  for (int id = 0; id < 1005; ++id) {
    text += std::to_string(id) + "^1^" + std::to_string(id) + "^t\n";
  }
  WriteCfg("bmap_items.txt", text);
  ASSERT_EQ(store_.LoadValueMap(), kOk);
  EXPECT_EQ(store_.ValueMapCount(), 1000);
  EXPECT_EQ(CountOf(LogText(), "[WARNING] VALUE MAP file ["), 1);

  const ValueMapItem fresh = MakeItem(5000, 1, 1, "new");
  EXPECT_EQ(store_.AddValueMapItem(&fresh), kErrValueMapFull);
  Add(MakeItem(999, 1, 1, "replaced"));
  EXPECT_EQ(store_.ValueMapCount(), 1000);
}

TEST_F(ValueMapStoreTest, TextsCannotBreakTheLine) {
  // Separators and line ends are dropped from the text, so the reload finds one item and no forged
  // id 5.
  Add(MakeItem(4, 12, 9, "Over^flow\r\n5^12^9^Fake"));
  EXPECT_EQ(ReadCfg("bmap_items.txt"), "4^12^9^Overflow5129Fake\n");
  ValueMapStore reloaded;
  ASSERT_EQ(reloaded.LoadValueMap(), kOk);
  EXPECT_EQ(reloaded.ValueMapCount(), 1);
}

TEST_F(ValueMapStoreTest, FailedSaveChangesNeitherMemoryNorFile) {
  Add(MakeItem(1, 12, 0, "Closed"));
  Add(MakeItem(2, 12, 1, "Open"));
  const std::string before = ReadCfg("bmap_items.txt");
  {
    // Even the shortest save here, "2^12^1^Open" with its newline after deleting id 1, takes 12
    // bytes and exceeds the limit of 8.
    FileSizeLimit full_disk(8);
    const ValueMapItem third = MakeItem(3, 12, 2, "Fault");
    EXPECT_EQ(store_.AddValueMapItem(&third), kErrCannotOpen);
    EXPECT_EQ(store_.DeleteValueMapItem(1), kErrCannotOpen);
  }
  EXPECT_EQ(ReadCfg("bmap_items.txt"), before);
  EXPECT_EQ(Ids(), (std::vector<int32_t>{1, 2}));

  SetDeviceRoot(root_.path() + "/blocked");  // its cfg "directory" is a regular file
  root_.WriteFile("blocked/home/root/ravix/cfg", "not a directory");
  // Unlike a failed load, a failed clear keeps the items in memory.
  EXPECT_EQ(store_.ClearValueMap(), kErrCannotOpen);
  EXPECT_EQ(store_.ValueMapCount(), 2);
  EXPECT_NE(LogText().find("[ERROR] Failed to open VMAP file ["), std::string::npos);
}

}  // namespace
