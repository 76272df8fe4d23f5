// The Modbus RTU data logger ("DL [MB]"): reads every polled Modbus RTU tag
// through the RS-485 driver, one request per read of its execution plan
// (tags/modbus_plan.h), and runs the after-read step on each tag with a new
// value.
//
// The plan is rebuilt when the tags or the acquisition settings change (the
// tags-changed request of app/service_requests.h, taken before the rebuild,
// so a change made meanwhile is seen at the next pass). Between rebuilds a
// tag is decoded only while its configuration still matches what the plan
// saw; a tag changed or moved meanwhile waits for the rebuild instead of
// being read from the wrong register.
//
// The logger owns its plan and its one transaction record. It works on tag
// copies and writes their run-time part back by id (TagTable::StoreRuntime),
// holding no lock across a request. One thread uses an instance.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>

#include "runtime/error_codes.h"
#include "runtime/thread.h"
#include "tags/logger_environment.h"
#include "tags/modbus_plan.h"
#include "tags/modbus_transaction.h"

// Runs a built request on the bus and decodes its answer (the RS-485
// driver's Execute).
using RtuRequestRunner = std::function<ErrorCode(ModbusTransaction* transaction)>;

class ModbusRtuLogger {
 public:
  ModbusRtuLogger(const LoggerEnvironment& environment, RtuRequestRunner run_request);
  ModbusRtuLogger(const ModbusRtuLogger&) = delete;
  ModbusRtuLogger& operator=(const ModbusRtuLogger&) = delete;

  // Rebuilds the plan from the table and logs it. Modbus RTU tags with
  // polling disabled get status 0; tags that no request can read, status 4.
  void RebuildPlan(int32_t registers_per_packet);
  // One pass over the plan; ends early when the stop request is set or
  // acquisition stops running.
  void RunPass(const StopRequest* stop_request);

  const ModbusPlan& Plan() const { return plan_; }

 private:
  bool MayGoOn(const StopRequest* stop_request) const;
  ErrorCode SendRead(const ModbusPlanItem& item, const PlannedRead& read);
  void HandleAnswer(const ModbusPlanItem& item, const PlannedTag& planned, ErrorCode result);
  void SetStatus(Tag* tag, uint8_t status);

  LoggerEnvironment environment_;
  RtuRequestRunner run_request_;
  ModbusPlan plan_;
  std::unique_ptr<ModbusTransaction> transaction_;
};

// The task's worker: polls until the stop request is set, pausing 10 ms
// between passes and 1 s while RUN is 0.
uint32_t ModbusRtuLoggerTask(StopRequest* stop_request, uintptr_t argument);
