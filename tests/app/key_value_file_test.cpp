/*
 * Tests the helpers beneath the configuration files: splitting lines into keys and values,
 * converting numbers, building output lines and copying text into fixed-size fields. The text
 * tests concentrate on what is removed, where text is cut and whether the field ends with a
 * terminator.
 */
#include "app/key_value_file.h"

#include <gtest/gtest.h>

#include <cstring>

#include "support/temp_dir.h"

namespace {

TEST(KeyValueFileTest, SkipsCommentsAndBlankLinesAndTrims) {
  TempDir dir;
  dir.WriteFile("a.txt",
                "# comment\n\n   # indented comment\nRTU=7\n  DEV_NAME = My Device  \r\n"
                "FLAG\nURL = " + std::string(600, 'u') + "\n");
  std::vector<KeyValueLine> lines;
  ASSERT_EQ(ReadKeyValueFile(dir.path() + "/a.txt", &lines), kOk);
  // Two comments and a blank line are dropped from seven lines. Order is kept, and FLAG, which has
  // no equals sign, becomes a key with an empty value.
  ASSERT_EQ(lines.size(), 4u);
  EXPECT_EQ(lines[0].key, "RTU");
  EXPECT_EQ(lines[0].value, "7");
  EXPECT_EQ(lines[1].key, "DEV_NAME");
  EXPECT_EQ(lines[1].value, "My Device");
  EXPECT_EQ(lines[2].key, "FLAG");
  EXPECT_EQ(lines[2].value, "");
  EXPECT_EQ(lines[3].value.size(), 600u) << "long lines are read whole";
}

TEST(KeyValueFileTest, MissingFileGives916) {
  std::vector<KeyValueLine> lines;
  EXPECT_EQ(ReadKeyValueFile("/nonexistent/dir/x.txt", &lines), kErrCannotOpen);
}

TEST(KeyValueFileTest, NumbersReadLikeAtoi) {
  EXPECT_EQ(ValueAsInt("  42 apples"), 42);
  EXPECT_EQ(ValueAsInt("-7"), -7);
  EXPECT_EQ(ValueAsInt("abc"), 0);
  EXPECT_EQ(ValueAsUnsigned("4294967295"), 4294967295u);
}

TEST(KeyValueFileTest, AppendLineAndCopyToField) {
  std::string text;
  AppendLine(&text, "RTU = %d", 7);
  AppendLine(&text, "URL = %s", std::string(2000, 'x').c_str());
  EXPECT_EQ(text.substr(0, 8), "RTU = 7\n");
  // The first line has 8 characters. The second has 6 for "URL = ", 2000 for the value and 1 for
  // the newline, so long values are not cut.
  EXPECT_EQ(text.size(), 8u + 6 + 2000 + 1);
  char field[8];
  CopyToField(field, sizeof(field), "abcdefghij");
  EXPECT_STREQ(field, "abcdefg");
}

TEST(KeyValueFileTest, PeerTextLosesControlCharactersBeforeItIsCut) {
  const struct {
    // A std::string with an explicit length is needed because one case contains a zero byte, where
    // a C string would end.
    std::string text;
    const char* expected;
  } cases[] = {
      {"a\r\nb = 9", "ab = 9"},
      {std::string("n\0a\tm\x7f" "e", 7), "name"},
      {"\x1b[2Jx", "[2Jx"},
      {"caf\xc3\xa9", "caf\xc3\xa9"},
      {"\n\n\n\n\n\n\n\nabcdefghij", "abcdefg"},
  };
  for (const auto& c : cases) {
    char field[8];
    // Removal comes before the cut: eight newlines would fill the whole field if it were cut
    // first, yet "abcdefg" must result. Bytes of UTF-8 letters are kept.
    CopyPeerText(field, c.text);
    EXPECT_STREQ(field, c.expected);
  }
}

// The field may come without its terminator (a peer filled every byte).
TEST(KeyValueFileTest, TextInAFieldIsCleanedInPlace) {
  const struct {
    const char* field;  // all 8 bytes of the field
    const char* extra_forbidden;
    const char* expected;
  } cases[] = {
      {"a^b\nc\0zz", "^", "abc"},
      {"abcdefgh", "", "abcdefg"},
      {"x\ty^z\0\0\0", "", "xy^z"},
  };
  for (const auto& c : cases) {
    char field[8];
    // memcpy copies all 8 bytes, including those after a zero byte, and adds no terminator.
    // "abcdefgh" thus fills the field completely, and cleaning must give up the h to make room for
    // one.
    memcpy(field, c.field, sizeof(field));
    // The extra characters are removed along with control characters, so ^ disappears in the first
    // case and stays in the third.
    CleanFieldText(field, c.extra_forbidden);
    EXPECT_STREQ(field, c.expected) << c.field;
  }
}

}  // namespace
