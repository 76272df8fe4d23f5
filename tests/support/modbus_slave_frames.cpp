/*
 * Builds Modbus frames for tests, both correct ones from hex text and damaged ones from a random
 * generator. The damaged ones draw everything through a small wrapper that holds only a pointer to
 * the caller's generator, so successive calls move that generator on and give different frames.
 */
#include "support/modbus_slave_frames.h"

#include "runtime/checksums.h"
#include "support/hex_bytes.h"

std::string WithCrc(const std::string& hex) {
  std::vector<uint8_t> bytes = HexBytes(hex);
  const uint16_t crc = ModbusCrc16(bytes.data(), bytes.size());
  bytes.push_back(static_cast<uint8_t>(crc & 0xFF));
  bytes.push_back(static_cast<uint8_t>(crc >> 8));
  return HexText(bytes);
}

std::vector<uint8_t> MbapRequest(uint16_t transaction_id, const std::string& body_hex,
                                 uint16_t protocol_id) {
  const std::vector<uint8_t> body = HexBytes(body_hex);
  // The length counts the body alone, not these six bytes: the body 010300000001 is announced as
  // 00 06.
  const uint16_t fields[] = {transaction_id, protocol_id, static_cast<uint16_t>(body.size())};
  std::vector<uint8_t> frame;
  frame.reserve(6 + body.size());
  for (uint16_t field : fields) {
    frame.push_back(static_cast<uint8_t>(field >> 8));
    frame.push_back(static_cast<uint8_t>(field));
  }
  for (uint8_t byte : body) frame.push_back(byte);
  return frame;
}

namespace {

class RandomBytes {
 public:
  explicit RandomBytes(std::mt19937* random) : random_(random) {}
  uint8_t Byte() { return static_cast<uint8_t>(byte_(*random_)); }
  // One byte is drawn per call, so the result never exceeds 255 however large the limit is; the
  // limit must not be zero.
  int Below(int limit) { return byte_(*random_) % limit; }
  void Append(std::vector<uint8_t>* bytes, int count) {
    for (int i = 0; i < count; ++i) bytes->push_back(Byte());
  }

 private:
  std::mt19937* random_;
  std::uniform_int_distribution<int> byte_{0, 255};
};

std::vector<uint8_t> FramedRequest(RandomBytes* random, int data_length) {
  const uint8_t functions[] = {1, 2, 3, 4, 5, 6, 15, 16, 20};
  const uint16_t counts[] = {0, 1, 2, 125, 126, 1968, 2000, 2001, 65535};
  const uint16_t count = counts[random->Below(9)];
  std::vector<uint8_t> body = {static_cast<uint8_t>(random->Below(2)),
                               functions[random->Below(9)],
                               random->Byte(),
                               random->Byte(),
                               static_cast<uint8_t>(count >> 8),
                               static_cast<uint8_t>(count)};
  random->Append(&body, 1 + data_length);  // a byte count that may lie, then data
  // Keeps at least the unit and function bytes. With data_length 0 the body has 7 bytes and
  // Below(6) gives 0 to 5, so 2 to 7 remain; a long body is cut to at most 257.
  body.resize(static_cast<size_t>(2 + random->Below(static_cast<int>(body.size()) - 1)));
  // The length is taken after the cut, so the header is truthful and only the request inside it is
  // malformed.
  std::vector<uint8_t> frame = {
      0, 1, 0, 0, static_cast<uint8_t>(body.size() >> 8), static_cast<uint8_t>(body.size())};
  for (uint8_t byte : body) frame.push_back(byte);
  return frame;
}

}  // namespace

std::vector<uint8_t> MalformedMbapFrame(std::mt19937* random) {
  RandomBytes bytes(random);
  const int length = bytes.Byte() + bytes.Below(46);  // 0..300
  std::vector<uint8_t> frame;
  // Values 3, 4 and 5 all reach the default, so about half of the frames are framed requests.
  switch (bytes.Below(6)) {
    case 0:  // noise
      bytes.Append(&frame, length);
      break;
    case 1:  // a header cut short
      // At most five bytes, so the length field is never complete.
      bytes.Append(&frame, bytes.Below(6));
      break;
    case 2:  // a header whose length lies, then fewer or more bytes
      frame = {0, 1, 0, 0, bytes.Byte(), bytes.Byte()};
      bytes.Append(&frame, length);
      break;
    default:
      frame = FramedRequest(&bytes, length);
      break;
  }
  return frame;
}
