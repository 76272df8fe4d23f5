// The Modbus master's protocol core: register addresses in reference
// notation turned into request frames, and the slaves' answers checked and
// decoded back into register or bit values.
//
// Reference notation. With registerKind 0-3 (five-digit notation):
//   1-9999 coils (read 1), 10001-19999 discrete inputs (2),
//   30001-39999 input registers (4), 40001-49999 holding registers (3).
// With registerKind 4 or more (six-digit notation):
//   1-65535 coils, 100001-165535 discrete inputs,
//   300001-365535 input registers, 400001-465535 holding registers.
// The protocol address is the address less the range's base (1, 10001, ...).
// Writes reach coils and holding registers of the same notation.
//
// Everything here is a pure function over one ModbusTransaction: bytes in,
// bytes out, no transport and no logging, so the RTU driver, the TCP driver
// and the gateway sessions share it and a test needs no port or socket.
// Request frames are built in RTU form; the unit id and PDU without the CRC
// (RequestBodyLength) is what a Modbus TCP driver puts behind its MBAP
// header, and AcceptTcpAnswer takes a TCP answer's unit id and PDU.
//
// A request that the builders refused (address outside every range, count
// above the Modbus limits or the record's 128 values) has requestLength 0;
// drivers send nothing unless IsRequestBuilt is true. No check or decode
// reads beyond the bytes received or writes beyond the record.
//
// Safe from any thread; each call touches only the record it is given.
#pragma once

#include <cstdint>

#include "runtime/error_codes.h"
#include "tags/modbus_transaction.h"

// The read function and the protocol address that `address` names in the
// notation of `register_kind`; false when it lies in no range. Two references
// name the same register exactly when both results agree.
bool ResolveReadAddress(int32_t register_kind, int32_t address, uint8_t* function,
                        uint16_t* protocol_address);

// Fills request, requestLength, function and the expected responseLength of a
// read of `count` registers or bits at `address` of `registerKind` for
// `slave`. 914 when the address lies in no range of the notation, 1908 when
// the count is below 1 or above the limit of its function (125 registers,
// 128 bits); the record then has requestLength and responseLength 0.
ErrorCode BuildReadRequest(ModbusTransaction* transaction);

// The same for a write of values[0..count-1] to `address`: coils or holding
// registers of the notation of `registerKind`. With function 0 a single value
// goes as function 5 or 6 and several as 15 or 16; a given function is kept.
// 914 for an address that is neither a coil nor a holding register, 1908 when
// the count is below 1 or above 123 registers or 128 coils.
ErrorCode BuildWriteRequest(ModbusTransaction* transaction);

// Whether the record holds a request a driver may send.
bool IsRequestBuilt(const ModbusTransaction& transaction);

// Unit id and PDU of the built request (requestLength without the CRC), the
// body of a Modbus TCP request; 0 when no request is built.
uint32_t RequestBodyLength(const ModbusTransaction& transaction);

// Unit id and PDU of the answer expected (responseLength without the CRC);
// 0 when none is expected.
uint32_t ExpectedAnswerBodyLength(const ModbusTransaction& transaction);

// Checks an RTU answer of responseLength bytes: 1904 wrong CRC (or too short
// to carry one), 1909 another slave, 1903 another function; 0 when sound.
ErrorCode CheckRtuResponse(const ModbusTransaction& transaction);

// Whether the first `received` bytes of response begin with an RTU exception
// answer to the request: same slave, function | 0x80, valid CRC over 3 bytes.
bool IsRtuException(const ModbusTransaction& transaction, uint32_t received);

// The same for a Modbus TCP answer body (unit id and PDU, no CRC).
bool IsTcpException(const ModbusTransaction& transaction, uint32_t body_length);

// Decodes the RTU answer of responseLength bytes into values and valueCount.
// Write echoes decode to nothing. 1903 for a function it does not decode, or
// when the answer's byte count is not the one the request asked for (2 per
// register, one per eight bits) or runs beyond the bytes received.
ErrorCode ParseResponse(ModbusTransaction* transaction);

// One call for a driver that has read `received` bytes of an RTU answer into
// response (it tried to read the expected responseLength):
//   complete answer      CheckRtuResponse, then ParseResponse;
//   exception answer     exceptionFlag 1, exceptionCode, responseLength 5: 1806;
//   anything else        904 (no complete answer).
ErrorCode AcceptRtuAnswer(ModbusTransaction* transaction, uint32_t received);

// The same for a Modbus TCP answer: its unit id and PDU, `body_length` bytes,
// at the start of response. Exception: 1806 as above; another unit id 1909;
// another function 1903; otherwise ParseResponse. Whatever the result the
// answer is then in RTU form (its CRC appended, responseLength set), like
// every other answer the record holds. 1903 when the body cannot hold a frame.
ErrorCode AcceptTcpAnswer(ModbusTransaction* transaction, uint32_t body_length);

// Facts of the device's own register map that the local data logger needs:
// 40109 (the uptime, low word first in 40109-40110) is the only 32-bit local
// register, and the only one read as an unsigned 32-bit value.
constexpr int32_t kLocalValueTypeInt = 0;    // "INT"
constexpr int32_t kLocalValueTypeUlong = 3;  // "ULONG"
bool IsLocal32BitRegister(int32_t address);
int32_t LocalRegisterValueType(int32_t address);
