// Requests and round trips that the Modbus master tests run against the
// libmodbus peers (tools/libmodbus_peer.h has their register map: register
// a of 4xxxx reads 40001 + a, of 3xxxx 30001 + a; coil a is a % 2, discrete
// input a is 1 for multiples of 3; 1000 of each).
//
// Pure helpers over plain records; safe from any thread.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "tags/modbus_transaction.h"

// A read built by BuildReadRequest (nothing built for an address outside
// the notation).
ModbusTransaction ReadRequest(int32_t kind, int32_t address, int32_t count, uint32_t slave = 1);

// A write built by BuildWriteRequest for slave 1; function 0 lets it choose.
ModbusTransaction WriteRequest(int32_t kind, int32_t address, const std::vector<uint32_t>& values,
                               uint32_t function = 0);

// values[0 .. count-1].
std::vector<uint32_t> Values(const ModbusTransaction& transaction);

// One function of the master against a peer: an optional write, then a read
// of the same registers that must give read_back.
struct PeerRoundTrip {
  const char* name;
  int32_t kind;
  int32_t address;
  std::vector<uint32_t> written;  // empty: only the read
  uint32_t given_function;        // of the write; 0 lets the builder choose
  uint32_t function_sent;         // of the write, or of the read
  std::vector<uint32_t> read_back;
};

// Reads of functions 1-4 (five- and six-digit notation) and writes of
// functions 5, 6, 15 and 16, each read back.
const std::vector<PeerRoundTrip>& PeerRoundTrips();

// Occurrences of part in text.
size_t CountOccurrences(const std::string& text, const std::string& part);
