// The device's answer to a configuration request (function 20) for its own
// slave number: slave, 20, R (2 bytes, big-endian), R bytes of command reply,
// CRC.
//
// The command reply comes from the configuration protocol's command
// dispatcher. This build has no command handlers yet, so every command is
// answered as the dispatcher answers a command it does not know: R = 0.
//
// Safe from any thread; each call touches only the record it is given.
#pragma once

#include <cstdint>

#include "runtime/error_codes.h"
#include "tags/modbus_transaction.h"

// The most a command reply may hold: the response less slave, function,
// length and CRC.
constexpr uint32_t kMaxConfigurationReplyLength = kModbusFrameCapacity - 6;

// Builds the function 20 reply for the parsed request in the record. Always
// 0: a command reports its failures inside its reply.
ErrorCode AnswerConfigurationRequest(ModbusTransaction* record);
