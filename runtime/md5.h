// The MD5 message digest of RFC 1321.
//
// Used only to turn random characters into an identifier, never for
// security. An Md5 object is fed with Update and read once with Finish; it is
// used by one thread at a time.
#pragma once

#include <cstddef>
#include <cstdint>

class Md5 {
 public:
  static constexpr size_t kDigestSize = 16;

  Md5();
  void Update(const void* data, size_t size);
  // Pads, appends the length and writes the digest; the object is then spent.
  void Finish(uint8_t digest[kDigestSize]);

 private:
  void ProcessBlock(const uint8_t block[64]);

  uint32_t state_[4];
  uint64_t total_bytes_ = 0;
  uint8_t buffer_[64];
  size_t buffered_ = 0;
};

// Digest of one buffer.
void Md5Digest(const void* data, size_t size, uint8_t digest[Md5::kDigestSize]);
