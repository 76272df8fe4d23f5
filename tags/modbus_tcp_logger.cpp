/*
 * Polls Modbus TCP tags one after another: the task loop runs passes, a pass copies tags out of
 * the table, and a read builds a request, runs it, turns the outcome into a status and stores the
 * run-time part back. The one transaction record is filled again for the next request, so an
 * answer has to be used up before another read starts. The stop request is checked between tags
 * and handed down to the pauses and the request runner.
 */
#include "tags/modbus_tcp_logger.h"

#include <utility>

#include "app/device_config.h"
#include "app/task_pause.h"
#include "runtime/logger.h"
#include "tags/modbus_master_access.h"
#include "tags/modbus_reading.h"
#include "tags/modbus_tcp_driver.h"
#include "tags/process_new_value.h"

namespace {

constexpr int32_t kPassPauseMs = 50;
constexpr int32_t kStoppedPauseMs = 1000;

}  // namespace

ModbusTcpLogger::ModbusTcpLogger(const LoggerEnvironment& environment, TcpRequestRunner run_request)
    : environment_(environment),
      run_request_(std::move(run_request)),
      transaction_(std::make_unique<ModbusTransaction>()) {}

ErrorCode ModbusTcpLogger::SendRead(const Tag& tag, const StopRequest* stop_request) {
  const TagConfig& config = tag.config;
  const int32_t delay_ms =
      static_cast<int32_t>(GetDeviceConfig().GetDeviceInfo().tcp_request_delay_ms);
  if (delay_ms > 0) PauseUnlessStopped(stop_request, delay_ms);
  // Both registers of a two-register value are asked for in one request, so its halves come from
  // the same answer.
  const int32_t count = IsTwoRegisterValueType(config.mbValType) ? 2 : 1;
  ModbusTransaction* transaction = transaction_.get();
  PrepareReadTransaction(transaction, config.mbRtu, config.mbType, config.mbReg, count);
  const ErrorCode built = BuildReadRequest(transaction);
  // A request that cannot be built ends here with its code, and ReadTag handles it like a failed
  // exchange.
  if (built != kOk) return built;
  return run_request_(config.mbTcpRemoteAddr, config.mbTcpRemotePort, transaction, stop_request);
}

void ModbusTcpLogger::ReadTag(int32_t position, Tag* tag, const StopRequest* stop_request) {
  TagRuntime* state = &tag->runtime;
  if (tag->config.isPollingEnabled == 0) {
    LogDebug("DL [MB TCP]: Scan disabled for tag #%d [%s]", static_cast<int>(position),
             tag->config.name);
    // The status is stored even without a request, so a tag switched off after a good reading does
    // not stay valid.
    state->status = kStatusNotRead;
    environment_.tags->StoreRuntime(*tag);
    return;
  }
  const ErrorCode result = SendRead(*tag, stop_request);
  const ModbusTransaction& transaction = *transaction_;
  if (result != kOk) {
    state->status = StatusForTcpResult(result, transaction.exceptionCode);
    CountFailedRequest(result);
  } else if (!TakeModbusReading(tag, transaction.values, transaction.valueCount, 0)) {
    // CountFailedRequest is left out here: the exchange succeeded and only its values could not be
    // taken.
    state->status = kStatusCommError;
  } else {
    state->status = kStatusValid;
    ProcessNewValue(tag, 0, false, environment_.now(), environment_.records);
  }
  environment_.tags->StoreRuntime(*tag);
}

void ModbusTcpLogger::RunPass(const StopRequest* stop_request) {
  // The count is taken once per pass, so the table may shrink meanwhile; a position that no longer
  // exists then fails in GetTagAt and is skipped.
  const int32_t count = environment_.tags->TagCount();
  Tag tag;
  for (int32_t position = 0; position < count; ++position) {
    if (!environment_.running()) {
      LogDebug("DL [MB TCP]: Device logger is stopped");
      PauseUnlessStopped(stop_request, kStoppedPauseMs);
      return;
    }
    if (StopIsRequested(stop_request)) return;
    if (!environment_.tags->GetTagAt(position, &tag)) {
      LogError("DL [MB TCP]: Tag at position #%d not found", static_cast<int>(position));
      continue;
    }
    if (tag.config.type == kTagModbusTcp) ReadTag(position, &tag, stop_request);
  }
}

uint32_t ModbusTcpLoggerTask(StopRequest* stop_request, uintptr_t) {
  LogDebug("DL [MB TCP]: Thread started ");
  ModbusTcpLogger logger(LoggerEnvironment(),
                         [](const char* address, int32_t port, ModbusTransaction* transaction,
                            const StopRequest* stop) {
                           return GetModbusTcpDriver().Execute(address, port, transaction, stop);
                         });
  while (!StopIsRequested(stop_request)) {
    if (!AcquisitionRunning()) {
      PauseUnlessStopped(stop_request, kStoppedPauseMs);
      continue;
    }
    logger.RunPass(stop_request);
    PauseUnlessStopped(stop_request, kPassPauseMs);
  }
  LogDebug("DL [MB]: Thread stopped");
  return 0;
}
