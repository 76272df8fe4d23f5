/*
 * Turns the outcome of one read request into a change on a tag: a good answer is decoded into the
 * averaging, a failed one becomes a status byte. PrepareReadTransaction has to run before each
 * request, because the record is reused and an exception code left from an earlier request would
 * otherwise be there for the status functions. The RTU and TCP mappings differ in their transport
 * errors and share StatusForException for answers the device itself sent.
 */
#include "tags/modbus_reading.h"

#include <cstring>

#include "app/statistics.h"
#include "runtime/registers.h"
#include "tags/modbus_protocol.h"
#include "tags/tag_averaging.h"
#include "tags/value_bits.h"

namespace {

// Modbus exception codes that a gateway sends itself when it cannot reach the slave behind it;
// both lead to the same status.
constexpr uint8_t kGatewayPathUnavailable = 10;
constexpr uint8_t kGatewayTargetFailed = 11;

}  // namespace

void PrepareReadTransaction(ModbusTransaction* transaction, uint32_t slave, int32_t register_kind,
                            int32_t address, int32_t count) {
  transaction->requestLength = 0;
  transaction->responseLength = 0;
  transaction->slave = slave;
  transaction->function = 0;
  transaction->registerKind = register_kind;
  transaction->address = address;
  transaction->count = count;
  memset(transaction->values, 0, sizeof(transaction->values));
  transaction->valueCount = 0;
  transaction->exceptionFlag = 0;
  transaction->exceptionCode = 0;
}

bool TakeModbusReading(Tag* tag, const uint32_t* values, int32_t value_count, int32_t index) {
  const TagConfig& config = tag->config;
  const int32_t needed = IsTwoRegisterValueType(config.mbValType) ? 2 : 1;
  // With five values, a 32-bit value at index 4 is refused (4 > 5 - 2), since its second register
  // would be values[5]. An empty answer makes the limit negative and refuses every index.
  if (index < 0 || index > value_count - needed) return false;
  const uint16_t first = static_cast<uint16_t>(values[index]);
  if (needed == 1) {
    // The cast through int16_t extends the sign: 0xFFFE becomes -2 here, but 65534 for the other
    // one-register types.
    if (config.mbValType == kValueInt) {
      ApplyAveraging(tag, static_cast<int32_t>(static_cast<int16_t>(first)));
    } else {
      ApplyAveraging(tag, static_cast<uint32_t>(first));
    }
    return true;
  }
  const uint32_t joined =
      CombineRegisters(first, static_cast<uint16_t>(values[index + 1]), config.mbValBo);
  switch (config.mbValType) {
    case kValueLong: ApplyAveraging(tag, static_cast<int32_t>(joined)); break;
    case kValueUlong: ApplyAveraging(tag, joined); break;
    default: ApplyAveraging(tag, FloatFromBits(joined)); break;
  }
  return true;
}

uint8_t StatusForException(uint8_t exception_code) {
  switch (exception_code) {
    case kModbusIllegalDataAddress: return kStatusIllegalAddress;
    case kModbusSlaveDeviceFailure: return kStatusDeviceFailure;
    case kModbusSlaveDeviceBusy: return kStatusDeviceBusy;
    case kGatewayPathUnavailable:
    case kGatewayTargetFailed: return kStatusGatewayFailed;
    default: return kStatusException;
  }
}

uint8_t StatusForRtuResult(ErrorCode result, uint8_t exception_code) {
  switch (result) {
    case kErrModbusException: return StatusForException(exception_code);
    case kErrModbusTimeout: return kStatusNoResponse;
    default: return kStatusCommError;
  }
}

uint8_t StatusForTcpResult(ErrorCode result, uint8_t exception_code) {
  switch (result) {
    case kErrModbusException: return StatusForException(exception_code);
    case kErrReceiveTimeout: return kStatusNoResponse;
    case kErrConnectTimeout:
    case kErrConnectRefused:
    case kErrClientNoSocket: return kStatusConnectFailed;
    default: return kStatusCommError;
  }
}

void CountFailedRequest(ErrorCode result) {
  Statistics& statistics = GetStatistics();
  if (result == kErrModbusException) {
    statistics.exception_responses.fetch_add(1);
  } else {
    statistics.failed_requests.fetch_add(1);
  }
}
