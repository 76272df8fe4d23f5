// How long an RTU frame is, told from its first bytes.
//
// A reader that does not know in advance how long a frame will be (a gateway
// forwarding a request it only relays, a server reading the next request)
// reads the first few bytes, asks here, and then reads exactly the rest
// instead of waiting for the line to fall silent.
//
// Both functions return the whole frame's length with its CRC when the bytes
// so far tell it; 0 when more bytes are needed to tell; -1 for a function
// whose frames do not carry their length. The configuration function (20)
// carries its length after the function byte in requests and answers alike.
//
// Pure functions, safe from any thread.
#pragma once

#include <cstdint>

// The answer of a slave: data reads carry a byte count, write echoes are 8
// bytes, exception answers 5.
int32_t RtuAnswerLength(const uint8_t* head, uint32_t received);

// A master's request: reads and single writes are 8 bytes, multiple writes
// carry a byte count.
int32_t RtuRequestLength(const uint8_t* head, uint32_t received);
