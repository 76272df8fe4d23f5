/*
 * Serves RTU requests from a serial line, one at a time. Each pass of the loop makes sure the port
 * is open with the current settings, polls for a frame, checks its CRC, parses and routes it, and
 * writes the reply that routing left in the record. The steps share one buffer and one record, so
 * their order matters: the first 8 bytes give the frame length, the length locates the CRC, and
 * only a frame with a matching CRC is parsed. A frame dropped on the way gets no reply, and the
 * loop starts over.
 */
#include "modbus_slave/modbus_rtu_server.h"

#include <unistd.h>

#include "app/device_config.h"
#include "app/task_pause.h"
#include "modbus_slave/modbus_request.h"
#include "modbus_slave/request_routing.h"
#include "modbus_slave/slave_reply.h"
#include "modbus_slave/vtb_state.h"
#include "runtime/checksums.h"
#include "runtime/device_path.h"
#include "runtime/dumps.h"
#include "runtime/logger.h"
#include "tags/modbus_protocol.h"

namespace {

constexpr uint32_t kHeaderLength = 8;  // the bytes every request has
constexpr uint32_t kByteCountOffset = 6;

// The RS-232 line as the configuration has it now; frames are cut by the
// server's own byte time-out.
SerialPortSettings ConfiguredLine() {
  // Built anew at each pass; the same value is compared with the open port and used to open it.
  SerialPortSettings line = PortSettingsFor(GetDeviceConfig().GetPeripheralSettings().rs232);
  line.read_timeout_ms = ModbusRtuServer::kByteTimeoutMs;
  return line;
}

bool PortDeviceExists() { return access(MapDevicePath(kRs232PortPath).c_str(), F_OK) == 0; }

// The whole frame's length as its first 8 bytes tell it, CRC included.
uint32_t FrameLength(const uint8_t* head) {
  // Function 20 adds slave, function, L and CRC, 6 bytes, to its L. A write of 2 registers has
  // byte count 4, so 8 + 4 + 1 = 13 bytes, 5 of them still to read. Unknown functions count as 8
  // bytes and are turned down later by the parser.
  switch (head[1]) {
    case kModbusConfigurationFunction:
      return static_cast<uint32_t>(head[2] << 8 | head[3]) + 6;
    case kModbusWriteMultipleCoils:
    case kModbusWriteMultipleRegisters:
      return kHeaderLength + head[kByteCountOffset] + 1;
    default:
      return kHeaderLength;
  }
}

void NoteRemoteRequest(const ModbusTransaction& /*record*/, uint32_t thread_id) {
  LogDebug("MB RS232: Check VTB Blocking Code for Thread Id %d", static_cast<int>(thread_id));
}

}  // namespace

uint32_t ModbusRtuServer::Run(StopRequest* stop_request, uint32_t thread_id) {
  thread_id_ = thread_id;
  port_detected_ = true;
  LogDebug("MB RS232: Thread started");
  while (stop_request->load() != 1) {
    // PreparePort has already paused when it fails, so going straight back to the stop test does
    // not spin.
    if (!PreparePort(stop_request)) continue;
    uint32_t length = 0;
    // False is the normal result on an idle line: the 1 ms poll ran out, and the next pass looks
    // at the stop request and the settings again.
    if (ReadFrame(stop_request, &length)) Answer(length);
  }
  if (port_.IsOpen()) {
    LogDebug("MB RS232:Close opened RS232 Serial Port.");
    port_.Close();
  }
  GetVtbState().RemoveDatasnapshotUser(thread_id_);
  LogDebug("MB RS232: Modbus RTU Server thread stopped");
  return 0;
}

bool ModbusRtuServer::PreparePort(StopRequest* stop_request) {
  const SerialPortSettings line = ConfiguredLine();
  if (port_.IsOpen() && !port_.IsOpenWith(line)) {
    LogDebug("MB RS232: Serial Port Settings changed. Re-Open port.");
    port_.Close();
  }
  if (port_.IsOpen()) return true;
  if (!PortDeviceExists()) {
    // Logs a missing port once, not at every retry; the flag is set again when the device file
    // appears.
    if (port_detected_) LogDebug("MB RS232: Port [%s] not detected.", kRs232PortPath);
    port_detected_ = false;
    PauseUnlessStopped(stop_request, kMissingPortPauseMs);
    return false;
  }
  port_detected_ = true;
  return OpenPort(line, stop_request);
}

bool ModbusRtuServer::OpenPort(const SerialPortSettings& line, StopRequest* stop_request) {
  LogDebug("MB RS232: Serial Port Detected. Open port.");
  LogDebug("MB RS232: Settings: %s %d %d%c%d", kRs232PortPath, static_cast<int>(line.baud_rate),
           line.data_bits, ParityLetter(line.parity), line.stop_bits);
  const ErrorCode opened = port_.Open(MapDevicePath(kRs232PortPath), line);
  if (opened != kOk) {
    LogDebug("MB RS232: Open Serial Port Failed. ec = %d", static_cast<int>(opened));
    PauseUnlessStopped(stop_request, kOpenFailurePauseMs);
    return false;
  }
  // Drops input from before the open, which could otherwise be taken for the start of a frame.
  port_.Flush();
  return true;
}

bool ModbusRtuServer::ReadFrame(StopRequest* stop_request, uint32_t* length) {
  int32_t received = 0;
  // The short time-out keeps an idle pass brief. Once a byte has arrived a frame has begun, and
  // the longer byte time-out set below applies to the rest.
  port_.SetTimeout(kFirstByteTimeoutMs);
  const ErrorCode first = port_.Read(buffer_, 1, &received);
  if (first == kErrSerialTimeout) return false;
  if (first != kOk) {
    // A line that hung up fails at once; reopening it is paced like an open.
    LogError("MB RS232: Serial Port read failed. ec = %d", static_cast<int>(first));
    // With the port closed, the next pass goes through the whole detect and open sequence again.
    port_.Close();
    PauseUnlessStopped(stop_request, kOpenFailurePauseMs);
    return false;
  }
  port_.SetTimeout(kByteTimeoutMs);
  LogDebug("MB RS232: Try to read RTU header (8 bytes) ...");
  const int32_t wanted = static_cast<int32_t>(kHeaderLength - 1);
  const ErrorCode header = port_.Read(buffer_ + 1, wanted, &received);
  if (header == kErrSerialTimeout) {
    // The bytes already read are given up, so the line is flushed to keep the late remainder from
    // being read as a new frame.
    port_.Flush();
    return false;
  }
  if (header != kOk || received < wanted) {
    LogError("MB RS232: Failed read Modbus RTU Header. ec = %d, nRead = %d, toRead = %d",
             static_cast<int>(header), received, wanted);
    port_.Flush();
    return false;
  }
  // The order is needed: ReadFrameRest sets the length that the CRC check uses to find the last
  // two bytes.
  return ReadFrameRest(length) && HasValidCrc(*length);
}

bool ModbusRtuServer::ReadFrameRest(uint32_t* length) {
  const uint32_t total = FrameLength(buffer_);
  // Only function 20 can get here: functions 15 and 16 end at 8 + 255 + 1 = 264 bytes, while L =
  // 5115 makes 5121. Just the 8 bytes read so far are dumped.
  if (total > kRequestBufferSize) {
    LogError("MB RS232: Request of %u bytes does not fit the buffer.", total);
    Discard(kHeaderLength);
    return false;
  }
  // Signed because it can be negative: function 20 with L = 0 is a 6-byte frame, which gives -2
  // and no further read.
  const int32_t more = static_cast<int32_t>(total) - static_cast<int32_t>(kHeaderLength);
  if (buffer_[1] == kModbusConfigurationFunction) {
    LogDebug("MB RS232: Try to read more %d bytes for TAVRO CMD command ...", more);
  } else if (more > 0) {
    LogDebug("MB RS232: Try to read more %d bytes for SET MUL HREG command ...", more);
  }
  if (more > 0) {
    int32_t received = 0;
    const ErrorCode rest = port_.Read(buffer_ + kHeaderLength, more, &received);
    if (rest != kOk || received < more) {
      LogError("MB RS232: Failed read Modbus RTU Rest Data. ec = %d, nRead = %d, toRead = %d",
               static_cast<int>(rest), received, more);
      port_.Flush();
      return false;
    }
  }
  // A configuration frame shorter than 8 bytes ends inside what was read.
  *length = total;
  LogDebug("MB RS232: REQUEST FULL (%d bytes): ", static_cast<int>(total));
  LogDebug("MB RS232: Request read, parsing it ...");
  return true;
}

bool ModbusRtuServer::HasValidCrc(uint32_t length) {
  // The shortest length FrameLength gives is 6, so the subtraction cannot wrap. The received CRC
  // is put together low byte first.
  const uint16_t computed = ModbusCrc16(buffer_, length - kModbusRtuCrcLength);
  const uint16_t received = static_cast<uint16_t>(buffer_[length - 2] | buffer_[length - 1] << 8);
  if (computed == received) return true;
  LogError("MB RS232: Wrong Modbus RTU Request CRC. 0x%02x != 0x%02x", computed, received);
  Discard(length);
  return false;
}

void ModbusRtuServer::Answer(uint32_t length) {
  LogDebug("MB RS232: Process Modbus RTU request ...");
  // The parser takes the frame without its CRC and computes it again for the stored copy, which
  // matches the one just checked.
  const ErrorCode parsed = ParseModbusRequest(buffer_, length - kModbusRtuCrcLength, &record_);
  if (parsed != kOk) {
    LogError("MB RS232: Failed to parse Modbus RTU request. ec = %d", static_cast<int>(parsed));
    Discard(length);
    return;
  }
  RouteAndLog();
  // Runs for every route, refused and wrong-slave ones included; a response length of 0 writes
  // nothing.
  WriteResponse();
}

void ModbusRtuServer::RouteAndLog() {
  const RouteOutcome outcome = RouteRequest(&record_, thread_id_, NoteRemoteRequest);
  const int result = static_cast<int>(outcome.result);
  switch (outcome.route) {
    case RequestRoute::kHost:
      if (result != 0)
        LogError("MB RS232: Failed to process Modbus request for HOST. ec = %d", result);
      break;
    case RequestRoute::kRemoteForwarded:
      // A kErrModbusException result is kept out of the error log; its response is written like
      // the others.
      if (result != 0 && outcome.result != kErrModbusException) {
        LogError("MB RS232: Failed to process Modbus request for REMOTE. ec = %d", result);
      }
      break;
    case RequestRoute::kRemoteRefused:
      LogDebug("MB RS232: REMOTE request not forwarded. ec = %d", result);
      break;
    case RequestRoute::kRemoteBusy:
      break;
    case RequestRoute::kWrongSlave:
      LogError("MB RS232: Request to incorrect RTU #%d", static_cast<int>(record_.slave));
      break;
  }
}

void ModbusRtuServer::WriteResponse() {
  LogDebug("MB RS232: RESPONSE: ");
  const int32_t length = static_cast<int32_t>(record_.responseLength);
  // A long configuration reply may take the line more than one write.
  ErrorCode result = kOk;
  // Continues where the last write ended: if 200 of 300 bytes went out, the next call starts at
  // offset 200 with 100 left. An error ends the loop with the rest unsent.
  for (int32_t sent = 0; sent < length && result == kOk;) {
    int32_t written = 0;
    result = port_.Write(record_.response, sent, length - sent, &written);
    sent += written;
  }
  if (result != kOk) {
    LogError("MB RS232: Failed to write Modbus response. ec = %d", static_cast<int>(result));
  }
}

// Drops a frame without a reply, and whatever of it is still on the line.
void ModbusRtuServer::Discard(uint32_t length) {
  PrintBinaryDump(buffer_, static_cast<int32_t>(length));
  port_.Flush();
}

ModbusRtuServer& GetModbusRtuServer() {
  // Built on the first call, which C++11 makes thread-safe, and kept in static storage, so the 5
  // KiB buffer takes no thread stack.
  static ModbusRtuServer server;
  return server;
}

uint32_t ModbusRs232ServerTask(StopRequest* stop_request, uintptr_t argument) {
  const Thread* task = reinterpret_cast<const Thread*>(argument);
  if (task == nullptr) {
    LogError("MB RS232: No task thread given.");
    return kErrMissingArgument;
  }
  // The Thread is used only to read its id before Run starts.
  return GetModbusRtuServer().Run(stop_request, task->Id());
}
