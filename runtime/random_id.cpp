/*
 * Produces a printable identifier by seeding rand(), drawing 64 characters, hashing them and
 * formatting the 16 digest bytes as hex. Everything after the seed is deterministic, so two calls
 * with equal seeds give the same identifier.
 */
#include "runtime/random_id.h"

#include <sys/time.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <ctime>

#include "runtime/md5.h"

namespace {

// Characters are 32 + (0 to 94), that is 32 to 126, from the blank to the tilde.
constexpr int kRandomCharacters = 64;
constexpr int kFirstPrintable = 32;
constexpr int kPrintableCount = 95;

// The 96-bit mix of Bob Jenkins' lookup2 hash; its c is the result.
uint32_t Lookup2Mix(uint32_t a, uint32_t b, uint32_t c) {
  a -= b; a -= c; a ^= (c >> 13);
  b -= c; b -= a; b ^= (a << 8);
  c -= a; c -= b; c ^= (b >> 13);
  a -= b; a -= c; a ^= (c >> 12);
  b -= c; b -= a; b ^= (a << 16);
  c -= a; c -= b; c ^= (b >> 5);
  a -= b; a -= c; a ^= (c >> 3);
  b -= c; b -= a; b ^= (a << 10);
  c -= a; c -= b; c ^= (b >> 15);
  return c;
}

unsigned int MakeSeed() {
  struct timeval now;
  gettimeofday(&now, nullptr);
  // Unsigned arithmetic: seconds x 100 wraps (a 32-bit time_t would overflow).
  const uint32_t time_of_day =
      static_cast<uint32_t>(now.tv_sec) * 100u + static_cast<uint32_t>(now.tv_usec / 100);
  // Mixing the three inputs spreads small differences, such as neighbouring process ids, over the
  // whole seed.
  return Lookup2Mix(static_cast<uint32_t>(clock()), time_of_day,
                    static_cast<uint32_t>(getpid()));
}

}  // namespace

void MakeRandomId(char* output, size_t size) {
  if (output == nullptr || size == 0) return;
  srand(MakeSeed());
  char characters[kRandomCharacters];
  for (char& c : characters) c = static_cast<char>(kFirstPrintable + rand() % kPrintableCount);
  uint8_t d[Md5::kDigestSize];
  Md5Digest(characters, sizeof(characters), d);
  // %02x keeps leading zeros, so byte 5 prints as "05" and the length stays fixed. A buffer below
  // 37 bytes gets a shortened but terminated text.
  snprintf(output, size,
           "%02x%02x%02x%02x-%02x%02x-%02x%02x-%02x%02x-%02x%02x%02x%02x%02x%02x", d[0], d[1],
           d[2], d[3], d[4], d[5], d[6], d[7], d[8], d[9], d[10], d[11], d[12], d[13], d[14],
           d[15]);
}
