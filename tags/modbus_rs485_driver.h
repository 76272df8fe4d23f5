// The Modbus RTU master on the board's RS-485 bus: one transaction at a time
// for the Modbus RTU data logger, the actions task and the Modbus TCP gateway
// sessions that relay requests for other slaves to the bus.
//
// A transaction takes the bus access lock and holds it to the end: the wait
// before the request, the request, and the answer or its time-out, so the
// users of the bus never interleave. The wait is MB_IP_DELAY, and never less
// than the 3.5 character times of silence that end the previous frame at the
// line speed. The line settings (PeripheralSettings, RS-485 side) and the
// delay (DeviceInfo) are read from the configuration at every transaction:
// changed line settings reopen the port before the request, a changed read
// time-out applies without a reopen. The port is opened at the first
// transaction and stays open; it is closed when its device file vanishes and
// after a failed write or read, and reopened by the next transaction. The
// serial port state of the statistics record (app/statistics.h) follows it:
// 1 device missing, 0 not opened, 2 open.
//
// RS485_READ_TIMEOUT bounds the wait for each byte of the answer; a frame
// that keeps trickling in is also cut off by the port's overall deadline
// (serial_port.h). A transaction that was never built (requestLength 0 after
// a refused build) is refused before the bus is touched.
//
// The driver owns its SerialBus (port name, UART mode, access lock) and the
// SerialPort in it. There is one process-wide instance,
// GetModbusRS485Driver(). Execute and ExecuteFrame are safe from any thread
// (the lock serialises them); InitSerialAccess runs once at start-up before
// the tasks start; ConfigureUartMode is safe from any thread that does not
// hold the bus lock.
#pragma once

#include <cstdint>

#include "runtime/error_codes.h"
#include "tags/modbus_transaction.h"
#include "tags/serial_bus.h"

// How much of a slave's answer ExecuteFrame waits for.
enum class RtuAnswerMode {
  kExpectedLength,     // exactly responseLength bytes, as the request builders set it
  kUntilFrameComplete  // as many as the answer's own first bytes tell (modbus_frame_length.h)
};

class ModbusRS485Driver {
 public:
  ModbusRS485Driver() = default;
  virtual ~ModbusRS485Driver();
  ModbusRS485Driver(const ModbusRS485Driver&) = delete;
  ModbusRS485Driver& operator=(const ModbusRS485Driver&) = delete;

  // The start-up step "APP: Initialize UART ...": initialises the bus lock,
  // detects the port and applies the UART mode of De30Settings.
  void InitSerialAccess();
  // Applies De30Settings again after they changed, under the bus lock.
  ErrorCode ConfigureUartMode();

  // Runs a request built by BuildReadRequest or BuildWriteRequest: sends it,
  // reads the expected answer, checks it and decodes it into values. 0, or
  //   914   the request was never built (nothing sent);
  //   930   the bus lock was never initialised (or locking failed);
  //   924   the port's device file does not exist;
  //   2325  the port could not be opened;
  //   2707, 2708  the request could not be sent (2708 also for a short write);
  //   1806  exception answer: exceptionFlag 1, exceptionCode, responseLength 5;
  //   904   no complete answer within the read time-out;
  //   1904, 1909, 1903  the answer's CRC, slave or function is wrong (1903
  //         also when its data do not fit the request).
  ErrorCode Execute(ModbusTransaction* transaction);

  // Relays a request frame as it stands: requestLength bytes of request, CRC
  // included (a gateway forwarding a request it received). The answer is
  // read into response and responseLength set to its length; it is checked
  // (CRC, slave, function) but not decoded. The codes are those of Execute;
  // with kUntilFrameComplete, 1903 also stands for an answer whose length
  // cannot be told or would not fit the record.
  ErrorCode ExecuteFrame(ModbusTransaction* transaction, RtuAnswerMode mode);

  // The bus: its port name, its lock and the port. Use the port only while
  // holding the lock.
  SerialBus& Bus() { return bus_; }

 private:
  ErrorCode Transact(ModbusTransaction* transaction, RtuAnswerMode mode, bool decode);
  ErrorCode PrepareLine(const SerialPortSettings& line);
  ErrorCode SendRequest(const ModbusTransaction& transaction);
  ErrorCode ReceiveAnswer(ModbusTransaction* transaction, RtuAnswerMode mode, bool decode);

  SerialBus bus_;
  // Both only under the bus lock.
  bool announce_open_ = true;  // log the settings at the next opening
  bool open_noted_ = true;     // log once that the port could not be opened
};

ModbusRS485Driver& GetModbusRS485Driver();
