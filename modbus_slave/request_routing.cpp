/*
 * Decides who answers a parsed request and leaves an RTU reply in the record on the paths it
 * refuses itself. RouteRequest picks the local, remote or wrong-slave path; RouteRemote then
 * checks the request, notes it, claims the datasnapshot role if needed, and only then uses the
 * bus. Each refusal ends the chain, so a malformed request neither claims the role nor reaches the
 * note callback.
 */
#include "modbus_slave/request_routing.h"

#include "app/device_config.h"
#include "modbus_slave/local_request.h"
#include "modbus_slave/modbus_request.h"
#include "modbus_slave/slave_reply.h"
#include "modbus_slave/vtb_state.h"
#include "tags/modbus_protocol.h"
#include "tags/modbus_rs485_driver.h"

namespace {

RouteOutcome Refuse(ModbusTransaction* record, RequestRoute route, ErrorCode result,
                    uint8_t exception) {
  BuildExceptionResponse(record, exception);
  return {route, result};
}

// A request the bus slave would refuse anyway, or that only this device
// understands, is answered here instead of taking the bus.
ErrorCode ForwardableCheck(const ModbusTransaction& record) {
  if (record.function == kModbusConfigurationFunction) return kErrModbusFunction;
  return CheckRequestQuantities(record);
}

bool DatasnapshotHeldByOther(const ModbusTransaction& record, uint32_t thread_id) {
  if (!IsVtbRequest(record)) return false;
  VtbState& vtb = GetVtbState();
  // Claiming comes before asking: the claim changes nothing when another thread holds the role, so
  // the check that follows tells who won.
  vtb.SetDatasnapshotUser(thread_id);
  return vtb.IsDatasnapshotBlocked(thread_id);
}

RouteOutcome RouteRemote(ModbusTransaction* record, uint32_t thread_id,
                         RemoteRequestNote note_remote) {
  const ErrorCode forwardable = ForwardableCheck(*record);
  if (forwardable == kErrModbusFunction) {
    return Refuse(record, RequestRoute::kRemoteRefused, forwardable, kModbusIllegalFunction);
  }
  if (forwardable != kOk) {
    return Refuse(record, RequestRoute::kRemoteRefused, forwardable, kModbusIllegalDataValue);
  }
  if (note_remote != nullptr) note_remote(*record, thread_id);
  if (DatasnapshotHeldByOther(*record, thread_id)) {
    // The result is kOk although exception 6 is sent, so only the route tells this case from a
    // success.
    return Refuse(record, RequestRoute::kRemoteBusy, kOk, kModbusSlaveDeviceBusy);
  }
  const ErrorCode result =
      GetModbusRS485Driver().ExecuteFrame(record, RtuAnswerMode::kUntilFrameComplete);
  // With kErrModbusException the record already carries the slave's own exception, which must not
  // be overwritten.
  if (result != kOk && result != kErrModbusException) {
    BuildExceptionResponse(record, kModbusSlaveDeviceFailure);
  }
  return {RequestRoute::kRemoteForwarded, result};
}

}  // namespace

RouteOutcome RouteRequest(ModbusTransaction* record, uint32_t thread_id,
                          RemoteRequestNote note_remote) {
  const DeviceInfo device = GetDeviceConfig().GetDeviceInfo();
  if (record->slave == 0 || record->slave == device.rtu_address) {
    return {RequestRoute::kHost, ProcessLocalRequest(record)};
  }
  if (device.bridge != 0) return RouteRemote(record, thread_id, note_remote);
  return Refuse(record, RequestRoute::kWrongSlave, kErrModbusSlave, kModbusIllegalDataAddress);
}
