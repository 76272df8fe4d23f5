// The Modbus TCP frame of the device's server sessions: the MBAP header in
// front of a request, and the reply built from an RTU reply.
//
// MBAP header, 6 bytes, big-endian: transaction identifier, protocol
// identifier, length (the bytes that follow, unit identifier included).
//
// Pure functions; safe from any thread.
#pragma once

#include <cstdint>

#include "runtime/error_codes.h"
#include "tags/modbus_transaction.h"

constexpr uint32_t kMbapHeaderLength = 6;
// A session's request buffer, as the service has always sized it; the
// longest request body is what fits behind the header.
constexpr uint32_t kTcpRequestBufferSize = 5120;
constexpr uint32_t kMaxMbapBodyLength = kTcpRequestBufferSize - kMbapHeaderLength;
// The longest reply: the header and the largest RTU reply without its CRC.
constexpr uint32_t kTcpReplyCapacity = kMbapHeaderLength + kModbusFrameCapacity - 2;

struct MbapHeader {
  uint16_t transaction_id;
  uint16_t protocol_id;
  uint16_t length;
};

// Fills the header from 6 bytes; no field is checked. Always 0.
ErrorCode ParseMbapHeader(const uint8_t* bytes, MbapHeader* header);

// Whether a header's length is one a session reads: a unit id and a
// function at least, and no more than its buffer holds.
bool IsServableMbapLength(uint32_t length);

// Writes the MBAP reply to the record's RTU reply into buffer (at least
// kTcpReplyCapacity bytes): the request's transaction identifier, protocol
// identifier 0, length responseLength - 2, then the reply without its CRC.
// *length = responseLength + 4. 2008 (nothing written) when the record holds
// no reply.
ErrorCode BuildTcpReply(uint8_t* buffer, uint32_t* length, uint16_t transaction_id,
                        const ModbusTransaction& record);
