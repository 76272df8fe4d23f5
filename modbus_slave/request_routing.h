// Where a received request goes, shared by both servers (the Modbus TCP
// sessions and the RS-232 RTU server):
//
//   HOST    slave 0 or the device's own slave number (RTU of DeviceInfo):
//           answered by the device (local_request.h).
//   REMOTE  any other slave number while BRIDGE is on: the frame as
//           received, with its fresh CRC, goes to the RS-485 bus through the
//           RTU master, and the slave's answer (a normal reply or its own
//           exception) is relayed. A request that is not whole is answered
//           with exception 3 and a configuration request (function 20) with
//           exception 1, neither sent; a request for the datasnapshot
//           registers while another thread holds them gets exception 6; a
//           failed bus transaction gets exception 4.
//   wrong   any other slave number while BRIDGE is off: exception 2.
//
// The reply is in the record's response, in RTU form, whatever the route.
// The servers log each outcome in their own words.
//
// Safe from any thread, each call on its own record: the bus serialises the
// forwarded requests, the datasnapshot arbiter has its own lock.
#pragma once

#include <cstdint>

#include "runtime/error_codes.h"
#include "tags/modbus_transaction.h"

enum class RequestRoute : uint32_t {
  kHost,             // result: ProcessLocalRequest's
  kRemoteRefused,    // not sent: 1908 (exception 3) or 1903 (exception 1)
  kRemoteBusy,       // not sent: the datasnapshot registers are held (exception 6)
  kRemoteForwarded,  // result: the RTU master's; 0 and 1806 are relayed, others exception 4
  kWrongSlave,       // exception 2
};

struct RouteOutcome {
  RequestRoute route;
  ErrorCode result;
};

// Called before a request that is to be forwarded goes any further, with the
// serving thread's id; lets a server log it. May be null.
using RemoteRequestNote = void (*)(const ModbusTransaction& record, uint32_t thread_id);

// Routes a parsed request; thread_id is the serving thread's id, its
// datasnapshot user id.
RouteOutcome RouteRequest(ModbusTransaction* record, uint32_t thread_id,
                          RemoteRequestNote note_remote = nullptr);
