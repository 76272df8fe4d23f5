// The Modbus RTU server on the RS-232 port "/dev/ttySP0": requests for the
// device's own slave number (or 0) are answered by the device, requests for
// other slave numbers are forwarded to the RS-485 bus while BRIDGE is on,
// with the same routing as the Modbus TCP sessions (request_routing.h). The
// configuration tool reaches the configuration protocol (function 20) this
// way over a serial cable. The service does not start this task.
//
// Frames are told apart by their length rules, not by silence: the first
// byte is polled for every millisecond, then 7 more follow with at most
// 1000 ms per byte; functions 15 and 16 carry their byte count at offset 6
// and function 20 its length L at offset 2 (a frame of L + 6 bytes). A frame
// with a wrong CRC, an unknown function or a length beyond the buffer gets
// no reply, and the input is flushed so that the next frame starts clean.
//
// The line settings (RS232_* of PeripheralSettings) are compared with the
// open port at every pass; a change reopens it. A missing device file is
// looked for again every 10 s, a failed open every 500 ms; a line that hangs
// up is closed and reopened the same way. Every pause ends early at stop.
//
// Datasnapshot registers: a forwarded request for them takes the role for
// the server's thread id (vtb_state.h); the server keeps it while it runs
// and gives it up when it stops.
//
// Ownership and threads: the server owns its port, its request buffer and
// its transaction record; Run is called on one thread at a time. One
// process-wide instance, GetModbusRtuServer(), run by ModbusRs232ServerTask.
#pragma once

#include <cstdint>
#include <string>

#include "runtime/error_codes.h"
#include "runtime/thread.h"
#include "tags/modbus_transaction.h"
#include "tags/serial_port.h"

constexpr char kRs232PortPath[] = "/dev/ttySP0";

class ModbusRtuServer {
 public:
  static constexpr uint32_t kRequestBufferSize = 5120;
  static constexpr int32_t kFirstByteTimeoutMs = 1;
  static constexpr int32_t kByteTimeoutMs = 1000;
  static constexpr int32_t kMissingPortPauseMs = 10000;
  static constexpr int32_t kOpenFailurePauseMs = 500;

  ModbusRtuServer() = default;
  virtual ~ModbusRtuServer() = default;
  ModbusRtuServer(const ModbusRtuServer&) = delete;
  ModbusRtuServer& operator=(const ModbusRtuServer&) = delete;

  // Serves requests until the stop request is 1; thread_id is the
  // datasnapshot user id of the server. Always 0.
  uint32_t Run(StopRequest* stop_request, uint32_t thread_id);

 private:
  // Steps of one pass; false when the pass is to start again.
  bool PreparePort(StopRequest* stop_request);
  bool OpenPort(const SerialPortSettings& line, StopRequest* stop_request);
  bool ReadFrame(StopRequest* stop_request, uint32_t* length);
  bool ReadFrameRest(uint32_t* length);
  bool HasValidCrc(uint32_t length);
  void Answer(uint32_t length);
  void RouteAndLog();
  void WriteResponse();
  void Discard(uint32_t length);

  SerialPort port_;
  bool port_detected_ = true;
  uint32_t thread_id_ = 0;
  uint8_t buffer_[kRequestBufferSize] = {};
  ModbusTransaction record_{};
};

ModbusRtuServer& GetModbusRtuServer();

// The "Modbus RS232 Server" task worker: runs GetModbusRtuServer() with the
// id of its Thread, which the argument points to (915 without one).
uint32_t ModbusRs232ServerTask(StopRequest* stop_request, uintptr_t argument);
