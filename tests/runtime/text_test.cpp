/*
 * Pins down the text helpers with tables of inputs and expected results: trimming, splitting,
 * replacing, hex formatting and parsing, and removing control characters. Each test builds its own
 * strings and buffers, so the tests share no state and can run in any order.
 */
#include "runtime/text.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

namespace {

// Three forms must give the same text for one input: in place on a std::string, in place on a char
// buffer, and Trimmed, which returns its result. Blanks inside the text stay, so "\t a b \r\n"
// trims to "a b".
TEST(TextTest, TrimFormsAgreeForStringsAndBuffers) {
  struct Case {
    const char* input;
    const char* left;
    const char* right;
    const char* both;
  } cases[] = {
      {"", "", "", ""},
      {" \t\r\n", "", "", ""},
      {"\t a b \r\n", "a b \r\n", "\t a b", "a b"},
      {"x", "x", "x", "x"},
  };
  for (const Case& c : cases) {
    std::string left = c.input, right = c.input, both = c.input;
    TrimLeft(&left);
    TrimRight(&right);
    Trim(&both);
    EXPECT_EQ(left, c.left) << "[" << c.input << "]";
    EXPECT_EQ(right, c.right) << "[" << c.input << "]";
    EXPECT_EQ(both, c.both) << "[" << c.input << "]";
    EXPECT_EQ(Trimmed(c.input), c.both);

    char buffer[32];
    strcpy(buffer, c.input);
    TrimLeft(buffer);
    EXPECT_STREQ(buffer, c.left);
    // The trim before this changed the buffer, so the input is copied in again to test each form
    // on the full text.
    strcpy(buffer, c.input);
    TrimRight(buffer);
    EXPECT_STREQ(buffer, c.right);
    strcpy(buffer, c.input);
    Trim(buffer);
    EXPECT_STREQ(buffer, c.both);
  }
}

TEST(TextTest, SplitKeyValueAtFirstSeparator) {
  struct Case {
    const char* text;
    const char* left;
    const char* right;
  } cases[] = {
      {"", "", ""},
      {"KEY = a=b", "KEY ", " a=b"},
      {"no separator", "no separator", ""},
      {"=", "", ""},
  };
  for (const Case& c : cases) {
    // Both outputs start with old text, so a call that leaves one untouched fails. For "no
    // separator" the right side must be emptied.
    std::string left = "old", right = "old";
    SplitKeyValue(c.text, '=', &left, &right);
    EXPECT_EQ(left, c.left) << c.text;
    EXPECT_EQ(right, c.right) << c.text;
  }
}

TEST(TextTest, SplitListKeepsEmptyItems) {
  using List = std::vector<std::string>;
  // The item count is the number of separators plus one: "^^" has two and gives three empty items,
  // and an empty text gives one.
  EXPECT_EQ(SplitList("^^", '^'), (List{"", "", ""}));
  EXPECT_EQ(SplitList("a^b^", '^'), (List{"a", "b", ""}));
  EXPECT_EQ(SplitList("", '^'), (List{""}));
  EXPECT_EQ(SplitList("one", '^'), (List{"one"}));
}

// In "aa" each original "a" is replaced once, giving "aaaa"; scanning the inserted text again
// would find new matches without end. An empty search string leaves the text as it is.
TEST(TextTest, ReplaceAllDoesNotRescanReplacements) {
  struct Case {
    const char* text;
    const char* search;
    const char* replacement;
    const char* expected;
  } cases[] = {
      {"a{*lf*}b{*lf*}", "{*lf*}", "\n", "a\nb\n"},
      {"aa", "a", "aa", "aaaa"},
      {"abc", "", "x", "abc"},
      {"abc", "abc", "", ""},
      {"xyz", "q", "r", "xyz"},
  };
  for (const Case& c : cases) {
    std::string text = c.text;
    ReplaceAll(&text, c.search, c.replacement);
    EXPECT_EQ(text, c.expected) << c.text << " / " << c.search;
  }
}

TEST(TextTest, FormatHexListUsesUpperCaseAndSingleBlanks) {
  const uint8_t bytes[] = {0x01, 0xAB, 0x00, 0xFF};
  EXPECT_EQ(FormatHexList(bytes, sizeof(bytes)), "0x01 0xAB 0x00 0xFF");
  EXPECT_EQ(FormatHexList(bytes, 0), "");
}

TEST(TextTest, HexToBytesParsesPairs) {
  struct Case {
    const char* text;
    int32_t count;
    std::vector<uint8_t> expected;
  } cases[] = {
      {"0A1b", -1, {0x0A, 0x10}},     // lower-case digits count as 0
      {"FF0", -1, {0xFF, 0x00}},      // odd length: missing low half is 0
      {"ABCD", 3, {0xAB, 0xC0}},      // a short count never reads the next digit
      {"AB", 6, {0xAB, 0x00, 0x00}},  // nor past the end of the text
      {"", -1, {}},
  };
  for (const Case& c : cases) {
    uint8_t output[8];
    // The fill value exposes a write past the result. The longest expected result has three bytes,
    // so output[written] stays inside the array.
    memset(output, 0x55, sizeof(output));
    // The count is in hex digits, not bytes, and -1 takes the whole text. Three digits of "ABCD"
    // give two bytes, 0xAB and 0xC0.
    const size_t written = HexToBytes(c.text, output, c.count);
    EXPECT_EQ(std::vector<uint8_t>(output, output + written), c.expected)
        << c.text << " count " << c.count;
    EXPECT_EQ(output[written], 0x55) << "wrote past the result";
  }
}

TEST(TextTest, RemoveControlCharactersKeepsOneLineAndOneField) {
  // The explicit length of 15 keeps the bytes after the embedded NUL, where a plain literal would
  // end. The bytes of the two-byte UTF-8 character must survive.
  const std::string text = std::string("a\r\nb\0c\x01\x1f\x7f^d\xc3\xa9 e", 15);
  EXPECT_EQ(RemoveControlCharacters(text, "^"), "abcd\xc3\xa9 e");
  EXPECT_EQ(RemoveControlCharacters("a^b\tc"), "a^bc");
}

}  // namespace
