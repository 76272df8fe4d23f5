/*
 * Evaluates expressions over tags in an integer and a float form and compares both with worked
 * results. The fixture first stores tags 12 to 19 with chosen readings; each case then copies its
 * entries into a UserRegister, and both evaluators look up the tags in the same table. Entries
 * alternate between tag ids and operators: 1 is AND, 2 OR, 3 multiply, 4 divide, 5 add and 6
 * subtract.
 */
#include "tags/user_expression.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstring>
#include <vector>

#include "support/config_root.h"

namespace {

class UserExpressionTest : public ConfigRootTest {
 protected:
  // The base class must run first, because AddTag saves a file under the configuration root.
  void SetUp() override {
    ConfigRootTest::SetUp();
    AddTagWithReading(12, 7, 3.5f);
    AddTagWithReading(13, 2, 0.5f);
    AddTagWithReading(14, 0, 0.0f);
    AddTagWithReading(15, 5, 5.0f, kStatusNoResponse);
    AddTagWithReading(16, static_cast<uint32_t>(INT32_MIN), -2147483648.0f);
    AddTagWithReading(17, static_cast<uint32_t>(-1), -1.0f);
    AddTagWithReading(18, INT32_MAX, 3e9f);
    AddTagWithReading(19, 1, NAN);
  }

  // Raw and calculated values are set independently, so a result shows which of the two an
  // operator used. For tags 12 and 13 the float sum is 3.5 + 2 = 5.5, not 3.5 + 0.5 = 4.
  void AddTagWithReading(int id, uint32_t raw, float calc, uint8_t status = kStatusValid) {
    TagConfig config;
    config.id = static_cast<int16_t>(id);
    ASSERT_EQ(tags_.AddTag(&config), kOk);
    Tag copy;
    ASSERT_TRUE(tags_.FindTag(static_cast<uint16_t>(id), &copy));
    copy.runtime.rawValue = raw;
    copy.runtime.calcValue = calc;
    copy.runtime.status = status;
    ASSERT_EQ(tags_.StoreRuntime(copy), kOk);
  }

  TagTable tags_;
};

// The two value fields count only when the matching result is kOk.
struct Case {
  std::vector<int> entries;
  ErrorCode integer_result;
  int32_t integer_value;
  ErrorCode float_result;
  float float_value;
};

TEST_F(UserExpressionTest, BothFormsOfEveryOperator) {
  const Case cases[] = {
      // tag 12: raw 7, calc 3.5; tag 13: raw 2, calc 0.5
      {{12, 5, 13}, kOk, 9, kOk, 5.5f},    // float form adds the raw value
      {{12, 3, 13}, kOk, 14, kOk, 1.75f},  // multiplies by the calculated value
      {{12, 4, 13}, kOk, 3, kOk, 7.0f},
      {{12, 6, 13}, kOk, 5, kOk, 1.5f},
      {{12, 1, 13}, kOk, 2, kOk, 0.0f},  // 3 AND 0
      {{12, 2, 13}, kOk, 7, kOk, 3.0f},
      {{12, 5, 13, 3, 13}, kOk, 18, kOk, 2.75f},  // left to right, no precedence
      {{12}, kOk, 7, kOk, 3.5f},
      {{}, kOk, 0, kOk, 0.0f},
      {{12, 0, 13}, kOk, 7, kOk, 3.5f},        // operator 0 ends the expression
      {{12, 5, 0, 3, 13}, kOk, 7, kOk, 3.5f},  // so does tag id 0
      {{12, 7, 13}, kErrBadArgument, 0, kErrBadArgument, 0},
      {{12, -1, 13}, kErrBadArgument, 0, kErrBadArgument, 0},
      {{12, 5, 99}, kErrMissingArgument, 0, kErrMissingArgument, 0},
      {{12, 5, 15}, kErrBadArgument, 0, kErrBadArgument, 0},  // no valid reading
      // Arithmetic that would trap or overflow.
      {{12, 4, 14}, kErrBadArgument, 0, kErrBadArgument, 0},  // division by zero
      {{16, 4, 17}, kErrBadArgument, 0, kOk, 2147483648.0f},  // INT_MIN / -1
      {{18, 5, 18}, kOk, -2, kOk, 3e9f + 2147483647.0f},      // wraps
      {{18, 3, 18}, kOk, 1, kOk, 9e18f},
      {{16, 6, 12}, kOk, INT32_MAX - 6, kOk, -2147483655.0f},
      {{18, 1, 18}, kOk, INT32_MAX, kOk, 2147483647.0f},  // 3e9 saturates
      {{19, 2, 12}, kOk, 7, kOk, 3.0f},                   // NaN truncates to 0
  };
  for (const Case& c : cases) {
    // Built anew for each case, so no entries remain from a longer expression before it; the
    // untouched ones end the expression.
    UserRegister item;
    std::copy(c.entries.begin(), c.entries.end(), item.exp);
    SCOPED_TRACE(::testing::PrintToString(c.entries));
    // No case expects -12345, so an evaluator that returns kOk without writing a result is caught.
    int32_t integer_value = -12345;
    EXPECT_EQ(EvaluateIntegerForm(item, tags_, &integer_value), c.integer_result);
    if (c.integer_result == kOk) {
      EXPECT_EQ(integer_value, c.integer_value);
    }
    float float_value = -12345;
    EXPECT_EQ(EvaluateFloatForm(item, tags_, &float_value), c.float_result);
    if (c.float_result == kOk) {
      EXPECT_FLOAT_EQ(float_value, c.float_value);
    }
  }
  EXPECT_NE(LogText().find("[ERROR] UDR : Cannot find by Tag Id #99"), std::string::npos);
}

TEST_F(UserExpressionTest, TenOperandsUseAllEntries) {
  UserRegister item;
  // Even places get tag 13 and odd places get the add operator. With 19 entries that is ten
  // operands of raw value 2, giving 20, and no closing 0 is left to stop the loop.
  for (int i = 0; i < kExpressionLength; ++i) item.exp[i] = static_cast<int16_t>(i % 2 ? 5 : 13);
  int32_t value = 0;
  ASSERT_EQ(EvaluateIntegerForm(item, tags_, &value), kOk);
  EXPECT_EQ(value, 20);
}

TEST(SaturatingFloatToIntTest, TruncatesAndSaturates) {
  // The last row is the largest float below 2^31. It must come through unchanged, while anything
  // larger gives INT32_MAX.
  const std::pair<float, int32_t> cases[] = {
      {2.9f, 2},
      {-2.9f, -2},
      {3e9f, INT32_MAX},
      {-3e9f, INT32_MIN},
      {INFINITY, INT32_MAX},
      {-INFINITY, INT32_MIN},
      {NAN, 0},
      {2147483520.0f, 2147483520},
  };
  for (const auto& c : cases) EXPECT_EQ(SaturatingFloatToInt(c.first), c.second) << c.first;
}

}  // namespace
