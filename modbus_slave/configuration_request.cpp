#include "modbus_slave/configuration_request.h"

#include <algorithm>

#include "modbus_slave/slave_reply.h"

namespace {

constexpr uint32_t kCommandReplyOffset = 4;

// The dispatcher's answer to a command without a handler: result 1 and no
// reply bytes. The configuration protocol's DispatchCommand, of the same
// shape (request, reply, out length), takes its place once it exists.
ErrorCode DispatchUnknownCommand(const uint8_t* /*request*/, uint8_t* /*reply*/, uint32_t* length) {
  *length = 0;
  return kUnknownCommand;
}

}  // namespace

ErrorCode AnswerConfigurationRequest(ModbusTransaction* record) {
  uint32_t reply_length = 0;
  // The dispatcher's result is not looked at: the reply carries it.
  DispatchUnknownCommand(record->request, record->response + kCommandReplyOffset, &reply_length);
  reply_length = std::min(reply_length, kMaxConfigurationReplyLength);
  record->response[0] = static_cast<uint8_t>(record->slave);
  record->response[1] = static_cast<uint8_t>(record->function);
  record->response[2] = static_cast<uint8_t>(reply_length >> 8);
  record->response[3] = static_cast<uint8_t>(reply_length);
  FinishRtuReply(record, kCommandReplyOffset + reply_length);
  return kOk;
}
