/*
 * Checks a table of user registers, found by address, together with the numbered udrN_info.txt
 * files that hold one register each. Registers enter through AddUserRegister or LoadUserRegisters,
 * and the tests compare the table order with what the files contain. As file numbers follow
 * positions and loading stops at a gap, a delete has to move the last register into the free
 * place. The final test joins the table to a TagTable and evaluates a stored expression by its
 * address.
 */
#include "tags/user_register_table.h"

#include <gtest/gtest.h>

#include <string>

#include "support/config_root.h"
#include "support/file_size_limit.h"
#include "tags/tag_table.h"

namespace {

// The default expression is tag 12 plus tag 13. Entries not listed keep their initial value, and a
// list must not be longer than exp, since nothing here checks it.
UserRegister MakeItem(int addr, std::initializer_list<int> entries = {12, 5, 13}) {
  UserRegister item;
  item.addr = addr;
  int i = 0;
  for (int entry : entries) item.exp[i++] = static_cast<int16_t>(entry);
  return item;
}

std::string FileText(int addr) { return "ADDR = " + std::to_string(addr) + "\nEXP = 12\n"; }

class UserRegisterTableTest : public ConfigRootTest {
 protected:
  void Add(int addr) {
    const UserRegister item = MakeItem(addr);
    ASSERT_EQ(table_.AddUserRegister(&item), kOk);
  }
  // Walks the positions until one is refused, so it depends on GetUserRegisterAt failing just past
  // the last register. The result is in table order, not sorted.
  std::vector<int32_t> Addresses() const {
    std::vector<int32_t> addresses;
    UserRegister item;
    for (int32_t p = 0; table_.GetUserRegisterAt(p, &item) == kOk; ++p) {
      addresses.push_back(item.addr);
    }
    return addresses;
  }
  // Reads the file itself, so a register moved only in memory would show up as a wrong address.
  int AddressInFile(int position) {
    UserRegister item;
    EXPECT_EQ(UserRegisterTable::LoadUserRegister(position, &item), kOk);
    return item.addr;
  }
  void WriteFiles(int count) {
    for (int p = 0; p < count; ++p) WriteCfg(FileName(p), FileText(45000 + p));
  }
  static std::string FileName(int position) {
    return "udr" + std::to_string(position) + "_info.txt";
  }

  UserRegisterTable table_;
};

TEST_F(UserRegisterTableTest, FileFormatRoundTrip) {
  // The entry -25536 is what tag id 40000 becomes in 16 signed bits, so the sign must survive both
  // writing and reading.
  const UserRegister item = MakeItem(45110, {12, 3, -25536, 6, 13});
  ASSERT_EQ(UserRegisterTable::SaveUserRegister(4, item), kOk);
  const std::string text = ReadCfg(FileName(4));
  const std::string start = "ADDR = 45110\nEXP = 12\nEXP = 3\nEXP = -25536\n";
  EXPECT_EQ(text.substr(0, start.size()), start);
  // Unused entries are written too, so a file has all 19 lines even for a short expression.
  EXPECT_EQ(CountOf(text, "EXP = "), 19);
  UserRegister loaded;
  ASSERT_EQ(UserRegisterTable::LoadUserRegister(4, &loaded), kOk);
  EXPECT_EQ(loaded.addr, 45110);
  for (int i = 0; i < kExpressionLength; ++i) EXPECT_EQ(loaded.exp[i], item.exp[i]) << i;
}

TEST_F(UserRegisterTableTest, ReadingRules) {
  std::string text = "# comment\naddr = 45001\nOTHER = 4\n";
  // Together with the lines above, this shows that keys match in any letter case and that comments
  // and unknown keys are passed over. Of the 25 entries, the first 19 are kept and the rest
  // dropped without an error.
  for (int i = 1; i <= 25; ++i) text += "exp = " + std::to_string(i) + "\n";
  WriteCfg(FileName(0), text);
  UserRegister item;
  ASSERT_EQ(UserRegisterTable::LoadUserRegister(0, &item), kOk);
  EXPECT_EQ(item.addr, 45001);
  EXPECT_EQ(item.exp[0], 1);
  EXPECT_EQ(item.exp[18], 19) << "at most 19 entries";
  EXPECT_EQ(UserRegisterTable::LoadUserRegister(1, &item), kErrUdrFileMissing);
}

TEST_F(UserRegisterTableTest, LoadingStopsAtAGapDropsDuplicatesAndRemovesLeftOvers) {
  WriteCfg(FileName(0), FileText(45000));
  WriteCfg(FileName(1), FileText(45000));
  WriteCfg(FileName(2), FileText(45002));
  // With file 3 missing, this one is never loaded. The second 45000 is dropped, so 45002 moves
  // from file 2 to file 1, and files 2 and 4 are both removed.
  WriteCfg(FileName(4), FileText(45004));
  ASSERT_EQ(table_.LoadUserRegisters(), kOk);
  EXPECT_EQ(Addresses(), (std::vector<int32_t>{45000, 45002}));
  EXPECT_EQ(AddressInFile(1), 45002);
  EXPECT_FALSE(CfgExists(FileName(2)));
  EXPECT_FALSE(CfgExists(FileName(4)));
  // The log counts file positions, so it says 3 although only two registers were kept.
  EXPECT_NE(LogText().find("UDR Item at position #3 not loaded."), std::string::npos);
}

TEST_F(UserRegisterTableTest, FullTableRefusesEvenAKnownAddress) {
  WriteFiles(kUserRegisterCapacity + 1);
  ASSERT_EQ(table_.LoadUserRegisters(), kOk);
  ASSERT_EQ(table_.UserRegisterCount(), 100);
  EXPECT_EQ(CountOf(LogText(), "[WARNING] UDR table is full"), 1);
  const UserRegister fresh = MakeItem(45150);
  EXPECT_EQ(table_.AddUserRegister(&fresh), kErrUdrTableFull);
  const UserRegister known = MakeItem(45000);
  // Unlike the tag table, a full table here refuses even to replace a register it already holds.
  EXPECT_EQ(table_.AddUserRegister(&known), kErrUdrTableFull);
  EXPECT_EQ(table_.AddUserRegister(nullptr), kErrMissingArgument);
}

TEST_F(UserRegisterTableTest, AddReplacesByAddressAndDeleteMovesTheLast) {
  Add(45010);
  Add(45011);
  Add(45012);
  const UserRegister replaced = MakeItem(45011, {13});
  ASSERT_EQ(table_.AddUserRegister(&replaced), kOk);
  UserRegister item;
  ASSERT_EQ(table_.GetUserRegister(45011, &item), kOk);
  EXPECT_EQ(item.exp[0], 13);
  // Replacing keeps the position, so the register stays in file 1.
  EXPECT_EQ(table_.FindUserRegisterIndex(45011), 1);

  ASSERT_EQ(table_.DeleteUserRegister(45010), kOk);
  // The last register, 45012, takes position 0, and 45011 does not move.
  EXPECT_EQ(Addresses(), (std::vector<int32_t>{45012, 45011}));
  EXPECT_EQ(AddressInFile(0), 45012);
  EXPECT_FALSE(CfgExists(FileName(2)));

  EXPECT_EQ(table_.DeleteUserRegister(45999), kOk);
  EXPECT_EQ(table_.GetUserRegister(45010, &item), kErrUdrNotFound);
  // A bad position and an unknown address give different error codes.
  EXPECT_EQ(table_.GetUserRegisterAt(2, &item), kErrBadArgument);
  EXPECT_EQ(table_.GetUserRegisterAt(-1, &item), kErrBadArgument);

  ASSERT_EQ(table_.ClearUserRegisters(), kOk);
  EXPECT_EQ(table_.UserRegisterCount(), 0);
  EXPECT_FALSE(CfgExists(FileName(0)));
}

TEST_F(UserRegisterTableTest, FailedSaveChangesNothing) {
  Add(45010);
  Add(45011);
  const std::string before = ReadCfg(FileName(0));
  {
    // Even the first line, "ADDR = 45012", is longer than 8 bytes, so no register file can be
    // completed.
    FileSizeLimit full_disk(8);
    const UserRegister item = MakeItem(45012);
    EXPECT_EQ(table_.AddUserRegister(&item), kErrCannotOpen);
    // Deleting position 0 needs a write as well, because 45011 has to be saved into file 0 first.
    // When that fails, both registers must stay.
    EXPECT_EQ(table_.DeleteUserRegister(45010), kErrCannotOpen);
  }
  EXPECT_EQ(Addresses(), (std::vector<int32_t>{45010, 45011}));
  EXPECT_EQ(ReadCfg(FileName(0)), before);
  // The failed add must not leave a partial file behind, or the next load would take it for a
  // third register.
  EXPECT_FALSE(CfgExists(FileName(2)));
}

TEST_F(UserRegisterTableTest, EvaluationByAddress) {
  TagTable tags;
  for (int id : {12, 13}) {
    TagConfig config;
    config.id = static_cast<int16_t>(id);
    ASSERT_EQ(tags.AddTag(&config), kOk);
    Tag copy;
    ASSERT_TRUE(tags.FindTag(static_cast<uint16_t>(id), &copy));
    copy.runtime.rawValue = id == 12 ? 7 : 2;
    copy.runtime.calcValue = id == 12 ? 3.5f : 0.5f;
    copy.runtime.status = kStatusValid;
    ASSERT_EQ(tags.StoreRuntime(copy), kOk);
  }
  Add(45020);
  int32_t integer_value = 0;
  float float_value = 0;
  ASSERT_EQ(table_.EvaluateIntegerExpression(45020, &integer_value, tags), kOk);
  // The integer form adds the raw values, 7 + 2. The float form below takes 3.5 from tag 12 and
  // adds the raw 2 of tag 13.
  EXPECT_EQ(integer_value, 9);
  ASSERT_EQ(table_.EvaluateFloatExpression(45020, &float_value, tags), kOk);
  // An exact comparison works because 3.5, 2 and 5.5 have exact binary forms.
  EXPECT_EQ(float_value, 5.5f);
  EXPECT_EQ(table_.EvaluateFloatExpression(45021, &float_value, tags), kErrUdrNotFound);
  EXPECT_NE(LogText().find("[ERROR] UDR: Couldn't find User Expression for addr:45021"),
            std::string::npos);
}

}  // namespace
