/*
 * Decodes the big-endian header in front of a TCP request and wraps a finished RTU reply for TCP,
 * dropping its trailing CRC and putting a header in front.
 */
#include "modbus_slave/mbap_frame.h"

#include <cstring>

#include "tags/modbus_protocol.h"

namespace {

uint16_t Word(const uint8_t* bytes) { return static_cast<uint16_t>(bytes[0] << 8 | bytes[1]); }

void PutWord(uint8_t* bytes, uint32_t value) {
  bytes[0] = static_cast<uint8_t>(value >> 8);
  bytes[1] = static_cast<uint8_t>(value);
}

}  // namespace

ErrorCode ParseMbapHeader(const uint8_t* bytes, MbapHeader* header) {
  header->transaction_id = Word(bytes);
  header->protocol_id = Word(bytes + 2);
  header->length = Word(bytes + 4);
  return kOk;
}

bool IsServableMbapLength(uint32_t length) { return length >= 2 && length <= kMaxMbapBodyLength; }

ErrorCode BuildTcpReply(uint8_t* buffer, uint32_t* length, uint16_t transaction_id,
                        const ModbusTransaction& record) {
  const uint32_t reply = record.responseLength;
  // The least accepted is slave, function and CRC, so the subtraction below cannot wrap; a 5-byte
  // exception reply gives body 3 and a length of 9.
  if (reply < 2 + kModbusRtuCrcLength || reply > kModbusFrameCapacity) {
    *length = 0;
    return kErrMbapLength;
  }
  const uint32_t body = reply - kModbusRtuCrcLength;
  PutWord(buffer, transaction_id);
  PutWord(buffer + 2, 0);
  PutWord(buffer + 4, body);
  memcpy(buffer + kMbapHeaderLength, record.response, body);
  *length = kMbapHeaderLength + body;
  return kOk;
}
