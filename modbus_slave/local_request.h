// The device's own answers: a parsed request for the device's slave number
// (or 0) answered from the local register map (local_register_map.h), one
// register access per register in rising address order, or, for function
// 20, by the configuration protocol. The reply is left in the record in RTU
// form with its CRC.
//
// A request that is not whole or not within the Modbus limits
// (CheckRequestQuantities) is answered with exception 3 and touches no
// register. A register outside its own kind's range (a coil beyond 9999, a
// read running from the input registers into the holding registers) is not
// in the map: the device never serves one kind of register under another.
//
// Safe from any thread; each call works on the caller's record, and the
// register map is shared under its own rules.
#pragma once

#include "runtime/error_codes.h"
#include "tags/modbus_transaction.h"

// 0 with the reply in response, or the error that ended the processing, with
// the exception reply of ExceptionCodeFor (slave_reply.h) in response: the
// register map's 1906, 1907, -1 or 4, 1908 for a request not whole, 1903
// (exception 1) for a function the device does not serve. Writes before the
// failing register stay done.
ErrorCode ProcessLocalRequest(ModbusTransaction* record);
