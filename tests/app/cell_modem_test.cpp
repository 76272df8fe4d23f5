/*
 * Checks which APN texts are accepted, and that setting a refused one returns an argument error.
 */
#include "app/cell_modem.h"

#include <gtest/gtest.h>

namespace {

TEST(CellModemTest, ApnHoldsOnlyLettersDigitsDotsDashesAndUnderscores) {
  // The empty APN is valid. Shell characters, spaces, a trailing newline and accented letters in
  // UTF-8 are refused, even when the rest of the text is fine.
  struct Case {
    const char* apn;
    bool valid;
  } cases[] = {
      {"internet", true},   {"m2m.Carrier-X_1.com", true}, {"", true},
      {"x; touch P", false}, {"a b", false},               {"$(reboot)", false},
      {"apn\n", false},      {"a'b", false},               {"\xc3\xa9t\xc3\xa9", false},
  };
  for (const Case& c : cases) EXPECT_EQ(IsValidApn(c.apn), c.valid) << c.apn;
}

TEST(CellModemTest, RefusedApnRunsNothing) {
  EXPECT_EQ(SetCellApn("x; touch P", nullptr), static_cast<int32_t>(kErrBadArgument));
}

}  // namespace
