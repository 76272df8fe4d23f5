// Frames of the Modbus slave tests in hex text, as a client puts them on
// the wire: an RTU frame with its CRC, a Modbus TCP request with its MBAP
// header. Pure helpers; safe from any thread.
#pragma once

#include <cstdint>
#include <random>
#include <string>
#include <vector>

// The frame (hex) with its CRC appended, low byte first, as hex.
std::string WithCrc(const std::string& hex);

// The bytes of a Modbus TCP request: MBAP header with the transaction id,
// the protocol id and the body's length, then the body (unit id and PDU,
// hex).
std::vector<uint8_t> MbapRequest(uint16_t transaction_id, const std::string& body_hex,
                                 uint16_t protocol_id = 0);

// One piece of malformed Modbus TCP input, drawn from the generator: noise,
// a header cut short, a header whose length lies, or a framed request for
// unit 0 or 1 with counts of 0, the limits and 65535, a byte count that may
// lie and a body cut anywhere. Deterministic for a given generator state.
std::vector<uint8_t> MalformedMbapFrame(std::mt19937* random);
