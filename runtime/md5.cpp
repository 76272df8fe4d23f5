/*
 * Computes a 16-byte digest of data that may arrive in pieces. Update gathers bytes in a 64-byte
 * buffer and runs ProcessBlock whenever it fills, which folds the block into the four state words.
 * Finish sends the padding and the length through the same Update, so the last block takes the
 * ordinary path, and then writes out the state.
 */
#include "runtime/md5.h"

#include <cstring>

namespace {

// Per-step shift amounts, four per round.
constexpr uint32_t kShifts[4][4] = {
    {7, 12, 17, 22}, {5, 9, 14, 20}, {4, 11, 16, 23}, {6, 10, 15, 21}};

// floor(abs(sin(i + 1)) * 2^32), as tabulated in RFC 1321.
constexpr uint32_t kSines[64] = {
    0xd76aa478, 0xe8c7b756, 0x242070db, 0xc1bdceee, 0xf57c0faf, 0x4787c62a, 0xa8304613,
    0xfd469501, 0x698098d8, 0x8b44f7af, 0xffff5bb1, 0x895cd7be, 0x6b901122, 0xfd987193,
    0xa679438e, 0x49b40821, 0xf61e2562, 0xc040b340, 0x265e5a51, 0xe9b6c7aa, 0xd62f105d,
    0x02441453, 0xd8a1e681, 0xe7d3fbc8, 0x21e1cde6, 0xc33707d6, 0xf4d50d87, 0x455a14ed,
    0xa9e3e905, 0xfcefa3f8, 0x676f02d9, 0x8d2a4c8a, 0xfffa3942, 0x8771f681, 0x6d9d6122,
    0xfde5380c, 0xa4beea44, 0x4bdecfa9, 0xf6bb4b60, 0xbebfbc70, 0x289b7ec6, 0xeaa127fa,
    0xd4ef3085, 0x04881d05, 0xd9d4d039, 0xe6db99e5, 0x1fa27cf8, 0xc4ac5665, 0xf4292244,
    0x432aff97, 0xab9423a7, 0xfc93a039, 0x655b59c3, 0x8f0ccc92, 0xffeff47d, 0x85845dd1,
    0x6fa87e4f, 0xfe2ce6e0, 0xa3014314, 0x4e0811a1, 0xf7537e82, 0xbd3af235, 0x2ad7d2bb,
    0xeb86d391};

// bits must stay between 1 and 31, because shifting a 32-bit value by 32 is undefined; the table
// above holds 4 to 23.
uint32_t RotateLeft(uint32_t value, uint32_t bits) { return (value << bits) | (value >> (32 - bits)); }

// Built from shifts, so neither the host's byte order nor alignment matters: bytes 01 02 03 04
// give 0x04030201.
uint32_t LoadLittleEndian(const uint8_t* bytes) {
  return static_cast<uint32_t>(bytes[0]) | static_cast<uint32_t>(bytes[1]) << 8 |
         static_cast<uint32_t>(bytes[2]) << 16 | static_cast<uint32_t>(bytes[3]) << 24;
}

void StoreLittleEndian(uint32_t value, uint8_t* bytes) {
  for (int i = 0; i < 4; ++i) bytes[i] = static_cast<uint8_t>(value >> (8 * i));
}

}  // namespace

Md5::Md5() : state_{0x67452301, 0xefcdab89, 0x98badcfe, 0x10325476} {}

void Md5::ProcessBlock(const uint8_t block[64]) {
  uint32_t words[16];
  for (int i = 0; i < 16; ++i) words[i] = LoadLittleEndian(block + 4 * i);
  uint32_t a = state_[0], b = state_[1], c = state_[2], d = state_[3];
  for (uint32_t step = 0; step < 64; ++step) {
    const uint32_t round = step / 16;
    uint32_t mixed;
    uint32_t word;
    // Each round reads all 16 words once in its own order, since 5, 3 and 7 share no factor with
    // 16. Step 17, for example, takes word (5 * 17 + 1) % 16 = 6.
    switch (round) {
      case 0:
        mixed = (b & c) | (~b & d);
        word = step;
        break;
      case 1:
        mixed = (d & b) | (~d & c);
        word = (5 * step + 1) % 16;
        break;
      case 2:
        mixed = b ^ c ^ d;
        word = (3 * step + 5) % 16;
        break;
      default:
        mixed = c ^ (b | ~d);
        word = (7 * step) % 16;
        break;
    }
    const uint32_t rotated =
        RotateLeft(a + mixed + kSines[step] + words[word], kShifts[round][step % 4]);
    // The order matters: each variable is copied on before it is overwritten, and b comes last
    // because c needs its old value.
    a = d;
    d = c;
    c = b;
    b = b + rotated;
  }
  // Adding to the old state, rather than replacing it, chains this block to those before it.
  state_[0] += a;
  state_[1] += b;
  state_[2] += c;
  state_[3] += d;
}

void Md5::Update(const void* data, size_t size) {
  const uint8_t* bytes = static_cast<const uint8_t*>(data);
  total_bytes_ += size;
  while (size > 0) {
    // With 60 bytes buffered and 10 given, the first pass takes 4 and processes the block, and the
    // second buffers the other 6.
    const size_t take = size < sizeof(buffer_) - buffered_ ? size : sizeof(buffer_) - buffered_;
    memcpy(buffer_ + buffered_, bytes, take);
    buffered_ += take;
    bytes += take;
    size -= take;
    // A full buffer is emptied at once, so buffered_ is 0 to 63 between calls; Finish relies on
    // that.
    if (buffered_ == sizeof(buffer_)) {
      ProcessBlock(buffer_);
      buffered_ = 0;
    }
  }
}

void Md5::Finish(uint8_t digest[kDigestSize]) {
  // Read before padding, because Update counts the padding bytes too.
  const uint64_t total_bits = total_bytes_ * 8;
  static const uint8_t kPadding[64] = {0x80};
  // Fills up to byte 56 of a block, leaving 8 for the length. At least one byte is added: 55
  // buffered bytes need 1, while 56 need 64, the full size of kPadding.
  const size_t padding = buffered_ < 56 ? 56 - buffered_ : 120 - buffered_;
  Update(kPadding, padding);
  uint8_t length[8];
  StoreLittleEndian(static_cast<uint32_t>(total_bits), length);
  StoreLittleEndian(static_cast<uint32_t>(total_bits >> 32), length + 4);
  Update(length, sizeof(length));
  for (int i = 0; i < 4; ++i) StoreLittleEndian(state_[i], digest + 4 * i);
}

void Md5Digest(const void* data, size_t size, uint8_t digest[Md5::kDigestSize]) {
  Md5 md5;
  md5.Update(data, size);
  md5.Finish(digest);
}
