// A Modbus request as the device's servers receive it (the Modbus TCP
// sessions, the RS-232 RTU server), turned into a ModbusTransaction.
//
// Parsing keeps the frame exactly as received, with a CRC computed here
// behind it (request, requestLength), so a request for another slave goes to
// the bus byte for byte, whatever address or function it carries. It also
// reads the fields the device's own answer needs: the address in reference
// notation (modbus_master_access.h), the register kind, the count and the
// values to write.
//
// Reference addresses of the device's answers: coils A + 1, discrete inputs
// A + 10001, input registers A + 30001, holding registers A + 40001 (reads
// up to protocol address 11999, writes up to 9999, so reads reach the tag
// registers 46000-51999); larger protocol addresses use the six-digit forms
// (kinds 4-7). A coil address above 9999 has no five-digit form; it keeps the
// six-digit kind 4, and the device's own map (which only knows five-digit
// coils) never serves it, so a coil never aliases another kind of register.
//
// The frame's quantities are trusted by nothing: CheckRequestQuantities says
// whether its counts, byte count and length agree with each other and with
// the Modbus limits before anyone answers or forwards it.
//
// Pure functions over the caller's record; safe from any thread.
#pragma once

#include <cstdint>

#include "runtime/error_codes.h"
#include "tags/modbus_transaction.h"

// The configuration protocol's function: slave, 20, length L (2 bytes), L
// bytes of command.
constexpr uint8_t kModbusConfigurationFunction = 20;
// A received frame without its CRC: slave, function, data. The longest one
// leaves room for the CRC in the record.
constexpr uint32_t kModbusMaxRequestBody = kModbusFrameCapacity - 2;

// Clears the record and fills it from a received frame of `length` bytes
// (slave, function, data; an RTU frame without its CRC, or the unit id and
// PDU of a Modbus TCP request). 1903 for a frame without a function byte,
// longer than kModbusMaxRequestBody, or with a function other than 1-6, 15,
// 16 and 20; nothing else is parsed then. Fields the frame is too short to
// hold stay 0 (CheckRequestQuantities refuses such a frame). values holds
// the first 128 values of a write; valueCount says how many.
ErrorCode ParseModbusRequest(const uint8_t* bytes, uint32_t length, ModbusTransaction* record);

// Whether a parsed request is whole and within the limits: the frame length
// its function needs (7 + byte count for 15 and 16, 4 + L for 20), 1..2000
// bits or 1..125 registers for reads, 1..1968 bits or 1..123 registers for
// writes, and a byte count that matches the count. 0, 1908, or 1903 for a
// function that is not served.
ErrorCode CheckRequestQuantities(const ModbusTransaction& record);

// Bit `index` of the data of a parsed function 15 request (least significant
// bit first), or value `index` of a function 16 request; 0 past the frame.
uint32_t RequestWriteValue(const ModbusTransaction& record, int32_t index);
