/*
 * Works out a Modbus RTU frame's total length from its leading bytes. The function byte selects a
 * fixed length, a length computed from a count inside the frame, or unknown. A caller that gets 0
 * appends more bytes and asks again from the start of the same frame.
 */
#include "tags/modbus_frame_length.h"

#include "tags/modbus_protocol.h"

namespace {

constexpr uint8_t kConfigurationFunction = 20;
constexpr int32_t kNeedMore = 0;
constexpr int32_t kUnknown = -1;
constexpr int32_t kCrc = static_cast<int32_t>(kModbusRtuCrcLength);
constexpr int32_t kFixedLengthFrame = static_cast<int32_t>(kModbusWriteEchoRtuLength);

// slave, 20, length high, length low, that many bytes, CRC.
int32_t ConfigurationFrameLength(const uint8_t* head, uint32_t received) {
  if (received < 4) return kNeedMore;
  // The length is big-endian: bytes 0x01 0x02 mean 258, so the frame has 4 + 258 + 2 = 264 bytes.
  return 4 + (head[2] << 8 | head[3]) + kCrc;
}

}  // namespace

int32_t RtuAnswerLength(const uint8_t* head, uint32_t received) {
  if (received < 2) return kNeedMore;
  const uint8_t function = head[1];
  // Tested before the switch because a function byte with this bit set matches no case and would
  // come out as unknown.
  if ((function & kModbusExceptionBit) != 0) {
    return static_cast<int32_t>(kModbusExceptionRtuLength);
  }
  switch (function) {
    case kModbusReadCoils:
    case kModbusReadDiscreteInputs:
    case kModbusReadHoldingRegisters:
    case kModbusReadInputRegisters:
      return received < 3 ? kNeedMore : 3 + head[2] + kCrc;
    case kModbusWriteSingleCoil:
    case kModbusWriteSingleRegister:
    case kModbusWriteMultipleCoils:
    case kModbusWriteMultipleRegisters:
      return kFixedLengthFrame;
    case kConfigurationFunction:
      return ConfigurationFrameLength(head, received);
    default:
      return kUnknown;
  }
}

int32_t RtuRequestLength(const uint8_t* head, uint32_t received) {
  if (received < 2) return kNeedMore;
  switch (head[1]) {
    case kModbusReadCoils:
    case kModbusReadDiscreteInputs:
    case kModbusReadHoldingRegisters:
    case kModbusReadInputRegisters:
    case kModbusWriteSingleCoil:
    case kModbusWriteSingleRegister:
      return kFixedLengthFrame;
    case kModbusWriteMultipleCoils:
    case kModbusWriteMultipleRegisters:
      // head[6] is the byte count behind address and quantity: two registers give 7 + 4 + 2 = 13.
      return received < 7 ? kNeedMore : 7 + head[6] + kCrc;
    case kConfigurationFunction:
      return ConfigurationFrameLength(head, received);
    default:
      return kUnknown;
  }
}
