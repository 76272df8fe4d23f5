/*
 * Checks Base64Encode against the standard vectors, which cover each padding length, and against
 * bytes that reach the end of the alphabet.
 */
#include "runtime/base64.h"

#include <gtest/gtest.h>

#include <string>

namespace {

std::string Encode(const std::string& text) {
  return Base64Encode(reinterpret_cast<const uint8_t*>(text.data()), text.size());
}

TEST(Base64Test, Rfc4648Vectors) {
  const char* cases[][2] = {
      {"", ""},         {"f", "Zg=="},        {"fo", "Zm8="},         {"foo", "Zm9v"},
      {"foob", "Zm9vYg=="}, {"fooba", "Zm9vYmE="}, {"foobar", "Zm9vYmFy"},
  };
  for (const auto& c : cases) EXPECT_EQ(Encode(c[0]), c[1]) << c[0];
}

TEST(Base64Test, HighBytesUseTheLastCharactersOfTheAlphabet) {
  // The first three bytes split into the six-bit values 62, 63, 62, 63, giving "+/+/"; the lone
  // zero byte gives "AA==".
  const uint8_t bytes[] = {0xFB, 0xFF, 0xBF, 0x00};
  EXPECT_EQ(Base64Encode(bytes, sizeof(bytes)), "+/+/AA==");
}

}  // namespace
