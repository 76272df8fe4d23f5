/*
 * Checks MD5 digests in two ways: fixed texts against known results, and generated texts against
 * what the system's md5sum prints for the same bytes. Both sides are compared as lowercase hex
 * text, the form md5sum uses. The second test also feeds the bytes in two parts, so what is
 * buffered between updates has to lead to the same digest as one call.
 */
#include "runtime/md5.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>

#include "runtime/command.h"
#include "support/temp_dir.h"

namespace {

std::string Hex(const uint8_t digest[Md5::kDigestSize]) {
  std::string text;
  for (size_t i = 0; i < Md5::kDigestSize; ++i) {
    // Two digits and the terminator; %02x keeps the leading zero, so byte 0x0a gives "0a" and the
    // text is always 32 characters.
    char pair[3];
    snprintf(pair, sizeof(pair), "%02x", digest[i]);
    text += pair;
  }
  return text;
}

std::string DigestOf(const std::string& text) {
  uint8_t digest[Md5::kDigestSize];
  Md5Digest(text.data(), text.size(), digest);
  return Hex(digest);
}

TEST(Md5Test, Rfc1321TestSuite) {
  const char* cases[][2] = {
      {"", "d41d8cd98f00b204e9800998ecf8427e"},
      {"a", "0cc175b9c0f1b6a831c399e269772661"},
      {"abc", "900150983cd24fb0d6963f7d28e17f72"},
      {"message digest", "f96b697d7cb7938d525a2f31aaf161d0"},
      {"abcdefghijklmnopqrstuvwxyz", "c3fcd3d76192e4007dfb496cca67e13b"},
      {"ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789",
       "d174ab98d277d9f5a5611c2c9f419d9f"},
      {"12345678901234567890123456789012345678901234567890123456789012345678901234567890",
       "57edf4a22be3c955ac49da2e2107b67a"},
  };
  for (const auto& c : cases) EXPECT_EQ(DigestOf(c[0]), c[1]) << c[0];
}

// The digest md5sum computes for the text.
std::string ReferenceDigest(const TempDir& dir, const std::string& text) {
  const std::string path = dir.path() + "/input";
  WriteWholeFile(path, text);
  char output[128];
  int32_t status = -1;
  // A failed run returns a text that no digest can equal, so a missing md5sum fails the test
  // instead of passing unnoticed.
  if (ReadProgramOutput({"md5sum", path}, output, sizeof(output), &status) != kOk || status != 0) {
    return "md5sum failed";
  }
  // md5sum prints the file name after the 32 digits; the cut drops it.
  return std::string(output).substr(0, 32);
}

TEST(Md5Test, PiecewiseUpdatesAroundBlockBoundaries) {
  TempDir dir;
  // Lengths around the 56-byte padding limit and the 64-byte block.
  for (size_t length : {55u, 56u, 63u, 64u, 65u, 119u, 120u, 200u}) {
    std::string text(length, '\0');
    // Runs from '!' (33) to 'z' (122) and starts again after 90 bytes.
    for (size_t i = 0; i < length; ++i) text[i] = static_cast<char>('!' + i % 90);
    const std::string reference = ReferenceDigest(dir, text);
    EXPECT_EQ(DigestOf(text), reference) << length;
    // For length 65 the splits are 0, 1, 32 and 64: an empty first update, small parts, and a full
    // block followed by one byte.
    for (size_t split : {size_t{0}, size_t{1}, length / 2, length - 1}) {
      Md5 md5;
      md5.Update(text.data(), split);
      md5.Update(text.data() + split, length - split);
      uint8_t digest[Md5::kDigestSize];
      md5.Finish(digest);
      EXPECT_EQ(Hex(digest), reference) << length << " split " << split;
    }
  }
}

}  // namespace
