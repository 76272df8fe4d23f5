/*
 * Feeds series of readings to ApplyAveraging and checks the raw value after each one. The running
 * state sits in the tag, so the readings of a series must go to the same tag, and ResetAveraging
 * starts a new series as happens after a record. Signed, unsigned and float readings share one
 * 32-bit raw field, which the tests convert back before comparing where needed.
 */
#include "tags/tag_averaging.h"

#include <gtest/gtest.h>

#include <climits>
#include <vector>

#include "tags/value_bits.h"

namespace {

Tag TagWithMethod(uint8_t method) {
  Tag tag;
  tag.config.avgMethod = method;
  return tag;
}

std::vector<int32_t> SignedRawValues(Tag* tag, const std::vector<int32_t>& readings) {
  std::vector<int32_t> raws;
  for (int32_t reading : readings) {
    ApplyAveraging(tag, reading);
    // The raw field is unsigned, so the cast brings negative readings back.
    raws.push_back(static_cast<int32_t>(tag->runtime.rawValue));
  }
  return raws;
}

struct Case {
  const char* name;
  uint8_t method;
  std::vector<int32_t> readings;
  std::vector<int32_t> raws;
};

TEST(TagAveragingTest, RawValueAfterEachReading) {
  // The mean of -3 and -4 is -3.5 and becomes -3. An eleventh reading of 50 stands alone; without
  // the restart it would give 60 / 11 = 5. Two INT32_MIN readings add up to more than 32 bits can
  // hold, so the sum must be wider.
  const Case cases[] = {
      {"mean", kAveragingMean, {10, 20, 30}, {10, 15, 20}},
      {"mean truncates toward zero", kAveragingMean, {-3, -4}, {-3, -3}},
      {"the mean restarts after ten readings",
       kAveragingMean,
       {1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 50},
       {1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 50}},
      {"mean of the extremes", kAveragingMean, {INT32_MIN, INT32_MIN}, {INT32_MIN, INT32_MIN}},
      {"minimum", kAveragingMinimum, {5, 7, 3}, {5, 5, 3}},
      {"maximum from the first reading, not from 0", kAveragingMaximum, {-5, -3, -4}, {-5, -3, -3}},
      {"minimum from the first reading, not from 0", kAveragingMinimum, {5, 6}, {5, 5}},
      {"no averaging", kAveragingNone, {5, -7}, {5, -7}},
  };
  for (const Case& test : cases) {
    SCOPED_TRACE(test.name);
    Tag tag = TagWithMethod(test.method);
    EXPECT_EQ(SignedRawValues(&tag, test.readings), test.raws);
  }
}

TEST(TagAveragingTest, ExtremesStartAgainAfterEachRecord) {
  Tag tag = TagWithMethod(kAveragingMaximum);
  EXPECT_EQ(SignedRawValues(&tag, {10, 20}), (std::vector<int32_t>{10, 20}));
  // Without the reset the maximum would remain 20 and hide the negative readings.
  ResetAveraging(&tag);
  EXPECT_EQ(SignedRawValues(&tag, {-5, -3}), (std::vector<int32_t>{-5, -3}));

  Tag mean = TagWithMethod(kAveragingMean);
  SignedRawValues(&mean, {100, 100});
  ResetAveraging(&mean);
  // With the old sum kept, the first value would be 210 / 3 = 70 and not 10.
  EXPECT_EQ(SignedRawValues(&mean, {10, 20}), (std::vector<int32_t>{10, 15}));
}

TEST(TagAveragingTest, UnsignedAndFloatReadingsAverageExactly) {
  Tag ulong = TagWithMethod(kAveragingMean);
  for (int i = 0; i < 3; ++i) {
    ApplyAveraging(&ulong, static_cast<uint32_t>(UINT32_MAX));
    EXPECT_EQ(ulong.runtime.rawValue, UINT32_MAX);
  }
  Tag maximum = TagWithMethod(kAveragingMaximum);
  ApplyAveraging(&maximum, static_cast<uint32_t>(16777216));
  // 16777217 is 2^24 + 1, which a float rounds to 2^24. A comparison in float would see no
  // increase and keep the older value.
  ApplyAveraging(&maximum, static_cast<uint32_t>(16777217));
  EXPECT_EQ(maximum.runtime.rawValue, 16777217u) << "compared beyond float precision";

  Tag floats = TagWithMethod(kAveragingMean);
  ApplyAveraging(&floats, 1.5f);
  ApplyAveraging(&floats, 2.5f);
  // For float readings the raw field holds the bit pattern of the float, here that of (1.5 + 2.5)
  // / 2.
  EXPECT_EQ(FloatFromBits(floats.runtime.rawValue), 2.0f);
}

}  // namespace
