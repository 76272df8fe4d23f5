/*
 * Checks the shape of a generated id with regular expressions, since its value differs from call
 * to call, and how it is cut for small buffers.
 */
#include "runtime/random_id.h"

#include <gtest/gtest.h>

#include <cstring>
#include <regex>
#include <string>

namespace {

TEST(RandomIdTest, HasTheDashedHexForm) {
  char id[64];
  MakeRandomId(id, sizeof(id));
  EXPECT_EQ(strlen(id), kRandomIdLength);
  const std::regex form("[0-9a-f]{8}-[0-9a-f]{4}-[0-9a-f]{4}-[0-9a-f]{4}-[0-9a-f]{12}");
  EXPECT_TRUE(std::regex_match(id, form)) << id;
}

TEST(RandomIdTest, IsCutToTheOutputSize) {
  // Eight digits and the terminator, so the cut falls just before the first dash.
  char id[9];
  memset(id, 'z', sizeof(id));
  MakeRandomId(id, sizeof(id));
  EXPECT_TRUE(std::regex_match(id, std::regex("[0-9a-f]{8}"))) << id;
  char one[1] = {'z'};
  MakeRandomId(one, sizeof(one));
  EXPECT_EQ(one[0], '\0');
}

}  // namespace
