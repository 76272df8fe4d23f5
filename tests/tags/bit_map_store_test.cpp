/*
 * Checks the bit map store through its configuration file: one test loads lines and looks items
 * up, the other adds an item and reads the file back. The fixture supplies a fresh device root and
 * a readable log.
 */
#include "tags/bit_map_store.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>

#include "support/config_root.h"

namespace {

class BitMapStoreTest : public ConfigRootTest {
 protected:
  BitMapStore store_;
};

TEST_F(BitMapStoreTest, LineHoldsTagBeforeBit) {
  WriteCfg("vmap_items.txt", "7^12^2^Off^On\n8^12^3^Off\n9^13^0^Stopped^Running\n");
  ASSERT_EQ(store_.LoadBitMap(), kOk);
  EXPECT_EQ(store_.BitMapCount(), 2);

  BitMapItem found;
  ASSERT_EQ(store_.GetBMapItem(12, 2, &found), kOk);
  EXPECT_EQ(found.id, 7);
  EXPECT_EQ(found.tagId, 12);
  EXPECT_EQ(found.bit, 2);
  EXPECT_STREQ(found.text0, "Off");
  EXPECT_STREQ(found.text1, "On");
  EXPECT_EQ(store_.GetBMapItem(12, 3, &found), kErrBitMapNotFound);
  EXPECT_NE(LogText().find("[ERROR] Incorrect BIT MAP line detected."), std::string::npos);
  EXPECT_NE(LogText().find("[ERROR] LINE: [8^12^3^Off]."), std::string::npos);
}

TEST_F(BitMapStoreTest, SavesIntoItsOwnFileAndKeepsItsCodes) {
  BitMapItem item;
  item.id = 7;
  item.tagId = 12;
  item.bit = 2;
  snprintf(item.text0, sizeof(item.text0), "Off");
  // The separator and the line feed would break the line format; the saved text is expected to be
  // just "On".
  snprintf(item.text1, sizeof(item.text1), "On^\n");
  ASSERT_EQ(store_.AddBitMapItem(&item), kOk);
  EXPECT_EQ(ReadCfg("vmap_items.txt"), "7^12^2^Off^On\n");
  EXPECT_FALSE(CfgExists("bmap_items.txt"));

  EXPECT_EQ(store_.AddBitMapItem(nullptr), kErrNoItem);
  EXPECT_EQ(store_.DeleteBitMapItem(8), kErrBitMapNotFound);
  EXPECT_EQ(store_.FindBitMapItem(8, &item), kErrBitMapNotFound);
  // The store holds one item, at position 0, so position 1 is past the end.
  EXPECT_EQ(store_.GetBitMapItemAt(1, &item), kErrNoItem);

  std::string text;
  // Ids 0 to 999 fill the store with 1000 items, so adding id 1000 must fail.
  for (int id = 0; id < 1000; ++id) text += std::to_string(id) + "^1^0^a^b\n";
  WriteCfg("vmap_items.txt", text);
  ASSERT_EQ(store_.LoadBitMap(), kOk);
  item.id = 1000;
  EXPECT_EQ(store_.AddBitMapItem(&item), kErrBitMapFull);
}

}  // namespace
