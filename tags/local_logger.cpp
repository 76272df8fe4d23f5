/*
 * Polls the device's own registers in repeated passes over the tag table. Each pass copies one tag
 * at a time, reads its register or register pair, runs the after-read step on a good reading and
 * stores the run-time part back. The task checks for stop and for acquisition between passes, and
 * RunPass checks both again before each tag, so a change takes effect within a pass.
 */
#include "tags/local_logger.h"

#include <utility>

#include "app/task_pause.h"
#include "modbus_slave/local_register_map.h"
#include "runtime/logger.h"
#include "tags/calculated_value.h"
#include "tags/modbus_master_access.h"
#include "tags/process_new_value.h"
#include "tags/value_bits.h"

namespace {

constexpr int32_t kFirstLoRaValueRegister = 40200;
constexpr int32_t kLastLoRaValueRegister = 40209;
constexpr int32_t kPassPauseMs = 10;
constexpr int32_t kStoppedPauseMs = 1000;

bool IsReadByOtherLogger(uint8_t type) {
  return type == kTagModbusRtu || type == kTagModbusTcp || type == kTagDatasnapshot;
}

bool IsLoRaValue(int32_t address) {
  return address >= kFirstLoRaValueRegister && address <= kLastLoRaValueRegister;
}

}  // namespace

LocalLogger::LocalLogger(const LoggerEnvironment& environment, LocalRegisterReader read_register)
    : environment_(environment), read_register_(std::move(read_register)) {}

// The tag copy is changed only after all needed reads have succeeded, so a failure leaves the
// previous raw and calculated values in place.
bool LocalLogger::ReadValue(Tag* tag) {
  const int32_t address = tag->config.addr;
  uint32_t low = 0;
  if (read_register_(address, &low) != kOk) return false;
  TagRuntime* state = &tag->runtime;
  if (IsFloatExpressionTag(tag->config) || IsLocal32BitRegister(address)) {
    uint32_t high = 0;
    if (read_register_(address + 1, &high) != kOk) return false;
    // The lower address holds the low word: low 0x1234 and high 0x0001 give 0x00011234. Masking
    // keeps bits above 16 in one word from spilling into the other.
    state->rawValue = (low & 0xFFFFu) | (high & 0xFFFFu) << 16;
    state->calcValue = IsFloatExpressionTag(tag->config) ? FloatFromBits(state->rawValue)
                                                         : static_cast<float>(state->rawValue);
    return true;
  }
  state->rawValue = low;
  state->calcValue = static_cast<float>(low);
  return true;
}

void LocalLogger::ReadTag(Tag* tag) {
  TagRuntime* state = &tag->runtime;
  if (tag->config.isPollingEnabled == 0) {
    state->status = kStatusNotRead;
  } else if (IsLoRaValue(tag->config.addr)) {
    // Only the status is set: no register is read and ProcessNewValue is not run.
    state->status = kStatusValid;
  } else if (!ReadValue(tag)) {
    state->status = kStatusLocalReadFailed;
  } else {
    state->status = kStatusValid;
    ProcessNewValue(tag, 0, false, environment_.now(), environment_.records);
  }
  // Reached from every branch, so a status change is stored even when no value was read.
  environment_.tags->StoreRuntime(*tag);
}

void LocalLogger::RunPass(const StopRequest* stop_request) {
  Tag tag;
  for (int32_t position = 0; environment_.tags->GetTagAt(position, &tag); ++position) {
    if (!environment_.running()) {
      PauseUnlessStopped(stop_request, kStoppedPauseMs);
      return;
    }
    if (StopIsRequested(stop_request)) return;
    // Skipped before ReadTag, so this task never stores run-time data for tags of these types.
    if (IsReadByOtherLogger(tag.config.type)) continue;
    ReadTag(&tag);
  }
}

uint32_t LocalLoggerTask(StopRequest* stop_request, uintptr_t) {
  LogDebug("DL [LOCAL]: Thread started ");
  LocalLogger logger(LoggerEnvironment(), ReadLocalRegister);
  while (!StopIsRequested(stop_request)) {
    // Checked here as well, so that no pass starts while acquisition is off; the wait ends early
    // on a stop request.
    if (!AcquisitionRunning()) {
      PauseUnlessStopped(stop_request, kStoppedPauseMs);
      continue;
    }
    logger.RunPass(stop_request);
    PauseUnlessStopped(stop_request, kPassPauseMs);
  }
  LogDebug("DL [LOCAL]: Thread stopped");
  return 0;
}
