// Numbers of the Modbus application protocol that the master and the slave
// side both speak: function codes, exception codes and the largest quantities
// one request may carry. The names are those of the published standard, so a
// frame in a test or a log line reads like the standard's own tables.
//
// Constants only; safe from any thread.
#pragma once

#include <cstdint>

// Function codes.
constexpr uint8_t kModbusReadCoils = 0x01;
constexpr uint8_t kModbusReadDiscreteInputs = 0x02;
constexpr uint8_t kModbusReadHoldingRegisters = 0x03;
constexpr uint8_t kModbusReadInputRegisters = 0x04;
constexpr uint8_t kModbusWriteSingleCoil = 0x05;
constexpr uint8_t kModbusWriteSingleRegister = 0x06;
constexpr uint8_t kModbusWriteMultipleCoils = 0x0F;
constexpr uint8_t kModbusWriteMultipleRegisters = 0x10;

// An exception answer repeats the request's function with this bit set.
constexpr uint8_t kModbusExceptionBit = 0x80;

// Exception codes.
constexpr uint8_t kModbusIllegalFunction = 0x01;
constexpr uint8_t kModbusIllegalDataAddress = 0x02;
constexpr uint8_t kModbusIllegalDataValue = 0x03;
constexpr uint8_t kModbusSlaveDeviceFailure = 0x04;
constexpr uint8_t kModbusSlaveDeviceBusy = 0x06;

// Quantity limits of one request.
constexpr int32_t kModbusMaxReadBits = 2000;
constexpr int32_t kModbusMaxWriteBits = 1968;
constexpr int32_t kModbusMaxReadRegisters = 125;
constexpr int32_t kModbusMaxWriteRegisters = 123;

// Value of a single coil write that switches the coil on.
constexpr uint16_t kModbusCoilOn = 0xFF00;

// Frame parts around the PDU: an RTU frame is slave + PDU + CRC (low byte
// first); a Modbus TCP frame is the MBAP header + unit id + PDU.
constexpr uint32_t kModbusRtuCrcLength = 2;
constexpr uint32_t kModbusExceptionRtuLength = 5;  // slave, function | 0x80, code, CRC
constexpr uint32_t kModbusWriteEchoRtuLength = 8;  // slave, function, address, value or count, CRC
