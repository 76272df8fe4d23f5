/*
 * Polls slaves on the serial bus by walking a prepared plan of slaves, reads and tags. RebuildPlan
 * must run before RunPass has anything to do. RunPass sends a read through the injected runner,
 * then has HandleAnswer judge the shared transaction record for each tag of that read before the
 * next request overwrites it. The task function repeats this: it waits while acquisition is
 * stopped, rebuilds when tags changed, runs a pass and pauses.
 */
#include "tags/modbus_rtu_logger.h"

#include <utility>

#include "app/device_config.h"
#include "app/service_requests.h"
#include "app/task_pause.h"
#include "runtime/logger.h"
#include "tags/modbus_master_access.h"
#include "tags/modbus_reading.h"
#include "tags/modbus_rs485_driver.h"
#include "tags/process_new_value.h"

namespace {

constexpr int32_t kPassPauseMs = 10;
constexpr int32_t kStoppedPauseMs = 1000;

// The tag is still the one the plan read for this slot.
bool StillAsPlanned(const TagConfig& config, uint8_t slave, const PlannedTag& planned) {
  // Compares what decides which register is read and how wide it is. The byte order is not
  // compared: TakeModbusReading takes it from the fresh configuration, so a change to it applies
  // without a rebuild.
  return config.type == kTagModbusRtu && config.isPollingEnabled != 0 && config.mbRtu == slave &&
         config.mbReg == planned.mb_reg && config.mbType == planned.mb_type &&
         config.mbValType == planned.mb_val_type;
}

}  // namespace

ModbusRtuLogger::ModbusRtuLogger(const LoggerEnvironment& environment, RtuRequestRunner run_request)
    : environment_(environment),
      run_request_(std::move(run_request)),
      transaction_(std::make_unique<ModbusTransaction>()) {}

void ModbusRtuLogger::SetStatus(Tag* tag, uint8_t status) {
  // An unchanged status is not written back, which spares the table a store for each such tag at
  // every rebuild.
  if (tag->runtime.status == status) return;
  tag->runtime.status = status;
  environment_.tags->StoreRuntime(*tag);
}

void ModbusRtuLogger::RebuildPlan(int32_t registers_per_packet) {
  std::vector<Tag> tags = environment_.tags->SnapshotTags();
  plan_ = BuildModbusPlan(tags, registers_per_packet);
  for (Tag& tag : tags) {
    if (tag.config.type == kTagModbusRtu && tag.config.isPollingEnabled == 0) {
      SetStatus(&tag, kStatusNotRead);
    }
  }
  for (const ModbusPlanItem& item : plan_.items) {
    for (const PlannedTag& planned : item.tags) {
      Tag tag;
      // A negative read index marks a tag that no request covers. The tag is fetched again rather
      // than taken from the snapshot, and skipped if it has been removed since.
      if (planned.read >= 0 || !environment_.tags->FindTag(planned.id, &tag)) continue;
      if (StillAsPlanned(tag.config, item.slave, planned)) SetStatus(&tag, kStatusCommError);
    }
  }
  LogModbusPlan(plan_);
}

bool ModbusRtuLogger::MayGoOn(const StopRequest* stop_request) const {
  // A null stop request is allowed and leaves only the running check to end a pass.
  return !(stop_request != nullptr && stop_request->load() != 0) && environment_.running();
}

ErrorCode ModbusRtuLogger::SendRead(const ModbusPlanItem& item, const PlannedRead& read) {
  ModbusTransaction* transaction = transaction_.get();
  PrepareReadTransaction(transaction, item.slave, read.register_kind, read.reference, read.count);
  const ErrorCode built = BuildReadRequest(transaction);
  // A request that cannot be built returns its code without using the bus, and RunPass treats it
  // like any other failed read.
  return built != kOk ? built : run_request_(transaction);
}

void ModbusRtuLogger::HandleAnswer(const ModbusPlanItem& item, const PlannedTag& planned,
                                   ErrorCode result) {
  Tag tag;
  if (!environment_.tags->FindTag(planned.id, &tag)) return;
  if (!StillAsPlanned(tag.config, item.slave, planned)) return;
  const ModbusTransaction& transaction = *transaction_;
  if (result != kOk) {
    // Only the status changes on failure; the last value stays, and ProcessNewValue is not run.
    tag.runtime.status = StatusForRtuResult(result, transaction.exceptionCode);
  } else if (!planned.complete ||
             !TakeModbusReading(&tag, transaction.values, transaction.valueCount, planned.offset)) {
    // Never a value made up of registers from outside the answer.
    tag.runtime.status = kStatusCommError;
  } else {
    // Set first, so that ProcessNewValue works on a tag already marked valid.
    tag.runtime.status = kStatusValid;
    ProcessNewValue(&tag, 0, false, environment_.now(), environment_.records);
  }
  environment_.tags->StoreRuntime(tag);
}

void ModbusRtuLogger::RunPass(const StopRequest* stop_request) {
  for (const ModbusPlanItem& item : plan_.items) {
    for (const PlannedRead& read : item.reads) {
      // Checked before each read, so a stop waits at most for the request under way and the
      // handling of its tags.
      if (!MayGoOn(stop_request)) return;
      const ErrorCode result = SendRead(item, read);
      if (result != kOk) {
        LogError("DL [MB]: Modbus Request Status: %d. RTU:%d/ADDR:%d/RNG:%d",
                 static_cast<int>(result), item.slave, static_cast<int>(read.reference),
                 static_cast<int>(read.count));
        CountFailedRequest(result);
      }
      // The indexes point into item.tags and are not tag ids. One failed request marks every tag
      // of the read that still matches the plan.
      for (int32_t index : read.tags) {
        HandleAnswer(item, item.tags[static_cast<size_t>(index)], result);
      }
    }
  }
}

uint32_t ModbusRtuLoggerTask(StopRequest* stop_request, uintptr_t) {
  LogDebug("DL [MB]: Thread started ");
  ModbusRtuLogger logger(LoggerEnvironment(), [](ModbusTransaction* transaction) {
    return GetModbusRS485Driver().Execute(transaction);
  });
  while (!StopIsRequested(stop_request)) {
    // While acquisition is stopped the tags-changed request is not taken here, so a change made
    // meanwhile leads to a rebuild before the next pass.
    if (!AcquisitionRunning()) {
      PauseUnlessStopped(stop_request, kStoppedPauseMs);
      continue;
    }
    // Taken before the rebuild: a change made while it runs is seen next pass.
    if (GetServiceRequests().TakeTagsChanged()) {
      logger.RebuildPlan(GetDeviceConfig().GetDeviceInfo().registers_per_packet);
    }
    logger.RunPass(stop_request);
    PauseUnlessStopped(stop_request, kPassPauseMs);
  }
  return 0;
}
