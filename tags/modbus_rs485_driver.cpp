/*
 * Carries one Modbus RTU request over the serial line and judges the answer. Transact takes the
 * bus lock, waits, has PrepareLine ready the port, then sends and receives; the first step that
 * fails ends the transaction. Execute and ExecuteFrame share this path and differ in how the
 * answer's length is found and whether its data are decoded. Failures that leave the line in doubt
 * close the port, so the next transaction starts with a fresh opening.
 */
#include "tags/modbus_rs485_driver.h"

#include <algorithm>
#include <climits>
#include <string>

#include "app/device_config.h"
#include "app/statistics.h"
#include "runtime/logger.h"
#include "runtime/text.h"
#include "runtime/timer.h"
#include "tags/modbus_frame_length.h"
#include "tags/modbus_master_access.h"
#include "tags/modbus_protocol.h"

namespace {

// Enough of an answer to tell its length: slave, function and the byte
// count or the first data byte. No answer is shorter than an exception (5).
constexpr uint32_t kAnswerHeadLength = 3;

void SetPortState(uint32_t state) { GetStatistics().serial_port_state.store(state); }

// The RS-485 line as the configuration has it now.
SerialPortSettings ConfiguredLine() {
  return PortSettingsFor(GetDeviceConfig().GetPeripheralSettings().rs485);
}

UartModeSettings ConfiguredUartMode() {
  const De30Settings settings = GetDeviceConfig().GetDe30Settings();
  UartModeSettings mode;
  mode.uart_mode = static_cast<int32_t>(settings.uart_mode);
  mode.enable_termination = static_cast<int32_t>(settings.enable_termination);
  return mode;
}

// MB_IP_DELAY, but never less than the silence that ends a frame on the line.
int32_t RequestDelayMs(const SerialPortSettings& line) {
  const uint32_t configured = GetDeviceConfig().GetDeviceInfo().rtu_request_delay_ms;
  // The configured delay is unsigned. Clamping it before the cast keeps a huge value from turning
  // negative, which the max below would replace with the short inter-frame delay.
  const int32_t delay = static_cast<int32_t>(std::min<uint32_t>(configured, INT32_MAX));
  return std::max(delay, InterFrameDelayMs(line));
}

ErrorCode RefuseUnbuilt() {
  LogDebug("MBRS485: Request was never built. Nothing sent.");
  return kErrBadArgument;
}

// In expected-length mode the read is sized from the request alone, so a request with no
// computable answer length is refused. In the other mode the answer tells its own length and a
// built request is enough.
bool IsSendable(const ModbusTransaction& transaction, RtuAnswerMode mode) {
  if (!IsRequestBuilt(transaction)) return false;
  return mode == RtuAnswerMode::kUntilFrameComplete || ExpectedAnswerBodyLength(transaction) > 0;
}

// Reads the answer as far as its own bytes tell its length; *wanted is that
// length once known. 1903 when the function does not tell it, or the frame
// would not fit the record.
ErrorCode ReadToFrameEnd(SerialPort* port, ModbusTransaction* transaction, uint32_t* wanted,
                         int32_t* received) {
  uint32_t need = kAnswerHeadLength;
  uint32_t have = 0;
  // Two registers answer with slave, function, byte count 4, four data bytes and a CRC, 9 bytes in
  // all. The first round reads 3 bytes and learns the 9, the second reads the remaining 6. An
  // exception is learnt the same way and needs only 2 more.
  for (;;) {
    int32_t got = 0;
    const ErrorCode read =
        port->Read(transaction->response + have, static_cast<int32_t>(need - have), &got);
    // Counted before the error test, so the caller also learns how many bytes a failed read
    // delivered; ReceiveAnswer needs that to recognise an exception.
    have += static_cast<uint32_t>(got);
    *received = static_cast<int32_t>(have);
    if (read != kOk) return read;
    const int32_t told = RtuAnswerLength(transaction->response, have);
    // Tested before the length is used as a read size, so a length the answer claims cannot carry
    // the next read past the end of the response buffer.
    if (told < 0 || static_cast<uint32_t>(told) > kModbusFrameCapacity) return kErrModbusFunction;
    // Zero means the bytes so far do not settle the length, so one more byte is read and the
    // question asked again.
    if (told == 0) {
      need = have + 1;
      continue;
    }
    *wanted = static_cast<uint32_t>(told);
    if (have >= *wanted) return kOk;
    need = *wanted;
  }
}

ErrorCode ReadAnswer(SerialPort* port, ModbusTransaction* transaction, RtuAnswerMode mode,
                     uint32_t* wanted, int32_t* received) {
  *received = 0;
  if (mode == RtuAnswerMode::kUntilFrameComplete) {
    return ReadToFrameEnd(port, transaction, wanted, received);
  }
  *wanted = transaction->responseLength;
  return port->Read(transaction->response, static_cast<int32_t>(*wanted), received);
}

ErrorCode MarkException(ModbusTransaction* transaction) {
  transaction->exceptionFlag = 1;
  transaction->exceptionCode = transaction->response[2];
  transaction->responseLength = kModbusExceptionRtuLength;
  LogError("MBRS485: Exception Detected = %d", transaction->exceptionCode);
  return kErrModbusException;
}

// A whole frame arrived: its CRC, slave and function, and its data.
ErrorCode CheckCompleteAnswer(ModbusTransaction* transaction, uint32_t length, bool decode) {
  // The checks get only the record, so the received length must be in it first. Up to here
  // responseLength may still hold the expected length.
  transaction->responseLength = length;
  ErrorCode check = CheckRtuResponse(*transaction);
  if (check == kOk && decode) check = ParseResponse(transaction);
  if (check != kOk) {
    LogError("MBRS485: Response is bad. ec = %d", check);
    LogDebug("MBRS485: RESPONSE %s", FormatHexList(transaction->response, length).c_str());
  }
  return check;
}

}  // namespace

ModbusRS485Driver::~ModbusRS485Driver() = default;

void ModbusRS485Driver::InitSerialAccess() { bus_.InitSerialAccess(ConfiguredUartMode()); }

ErrorCode ModbusRS485Driver::ConfigureUartMode() {
  return bus_.ConfigureUartMode(ConfiguredUartMode());
}

ErrorCode ModbusRS485Driver::Execute(ModbusTransaction* transaction) {
  if (!IsSendable(*transaction, RtuAnswerMode::kExpectedLength)) return RefuseUnbuilt();
  return Transact(transaction, RtuAnswerMode::kExpectedLength, true);
}

ErrorCode ModbusRS485Driver::ExecuteFrame(ModbusTransaction* transaction, RtuAnswerMode mode) {
  if (!IsSendable(*transaction, mode)) return RefuseUnbuilt();
  return Transact(transaction, mode, false);
}

ErrorCode ModbusRS485Driver::Transact(ModbusTransaction* transaction, RtuAnswerMode mode,
                                      bool decode) {
  // The guard lives until the function returns, so each early return below also ends the hold on
  // the bus.
  SerialAccessGuard guard(&bus_);
  if (guard.Result() != kOk) return guard.Result();
  if (bus_.CheckSerialPortPresent() == 0) return kErrFileMissing;
  // Read after the lock is obtained, so a caller that queued for the bus uses the settings in
  // force when its turn comes.
  const SerialPortSettings line = ConfiguredLine();
  // Waiting under the lock keeps another user from breaking the silence. Since PrepareLine flushes
  // afterwards, late bytes that arrive during the wait at an open port are thrown away too.
  SleepMs(RequestDelayMs(line));
  const ErrorCode ready = PrepareLine(line);
  if (ready != kOk) return ready;
  const ErrorCode sent = SendRequest(*transaction);
  if (sent != kOk) return sent;
  return ReceiveAnswer(transaction, mode, decode);
}

// Reopens the port when its line settings changed, opens it when closed, and
// leaves it open with the read time-out set and both queues empty.
ErrorCode ModbusRS485Driver::PrepareLine(const SerialPortSettings& line) {
  SerialPort& port = bus_.Port();
  if (port.IsOpen()) {
    LogDebug("MBRS485: Test CFG Changes ...");
    LogDebug("MBRS485: Config Settings: %d %d%c%d", static_cast<int>(line.baud_rate),
             line.data_bits, ParityLetter(line.parity), line.stop_bits);
    LogDebug("MBRS485: Current Settings: %d %d%c%d", static_cast<int>(port.GetBaudRate()),
             port.GetDataBits(), ParityLetter(port.GetParity()), port.GetStopBits());
    if (!port.IsOpenWith(line)) {
      LogDebug("MBRS485: Serial Port Settings changed. Re-Open port.");
      port.Close();
      announce_open_ = true;
    }
  }
  if (!port.IsOpen()) {
    // Cleared at the first attempt, even if the opening fails, so repeated attempts with the same
    // settings do not log them again.
    if (announce_open_) {
      LogDebug("MBRS485: Serial Port Detected. Open port.");
      LogDebug("MBRS485: Settings: %s %d %d%c%d", bus_.PortName().c_str(),
               static_cast<int>(line.baud_rate), line.data_bits, ParityLetter(line.parity),
               line.stop_bits);
      announce_open_ = false;
    }
    const ErrorCode opened = port.Open(bus_.DevicePath(), line);
    // The error is only logged here. The IsOpen test below decides, and the caller gets
    // kErrRs485Open whatever the cause was.
    if (opened != kOk) LogDebug("MBRS485: Open Serial Port Failed. ec = %d", opened);
  }
  if (!port.IsOpen()) {
    SetPortState(Statistics::kPortClosed);
    // True means that no failure has been logged since the port was last open; the first failure
    // logs and clears it, and the next success sets it again.
    if (open_noted_) {
      LogDebug("MBRS485: Serial Port [%s] not opened.", bus_.PortName().c_str());
      open_noted_ = false;
    }
    return kErrRs485Open;
  }
  open_noted_ = true;
  SetPortState(Statistics::kPortOpen);
  port.SetTimeout(line.read_timeout_ms);
  // Bytes left from an earlier answer would otherwise be read as the head of the next one and
  // shift the whole frame.
  port.Flush();
  return kOk;
}

ErrorCode ModbusRS485Driver::SendRequest(const ModbusTransaction& transaction) {
  SerialPort& port = bus_.Port();
  const int32_t length = static_cast<int32_t>(transaction.requestLength);
  int32_t written = 0;
  ErrorCode result = port.Write(transaction.request, 0, length, &written);
  // A slave cannot answer half a frame, so a short write fails at once instead of costing the read
  // time-out.
  if (result == kOk && written != length) result = kErrSerialWrite;
  if (result != kOk) {
    LogError("MBRS485: Failed to write Modbus request. ec = %d", result);
    port.Close();
  }
  return result;
}

ErrorCode ModbusRS485Driver::ReceiveAnswer(ModbusTransaction* transaction, RtuAnswerMode mode,
                                           bool decode) {
  SerialPort& port = bus_.Port();
  uint32_t wanted = 0;
  int32_t received = 0;
  const ErrorCode read = ReadAnswer(&port, transaction, mode, &wanted, &received);
  const uint32_t length = static_cast<uint32_t>(received);
  // An exception answer is shorter than every expected answer, so with an
  // expected length it shows as a read that ended early.
  if (IsRtuException(*transaction, length)) return MarkException(transaction);
  if (read == kOk) return CheckCompleteAnswer(transaction, length, decode);
  // Bytes did arrive but gave no usable length. The port stays open, and the flush before the next
  // request clears what is left of the frame.
  if (read == kErrModbusFunction) {
    LogError("MBRS485: Response is bad. ec = %d", read);
    LogDebug("MBRS485: RESPONSE %s", FormatHexList(transaction->response, length).c_str());
    return read;
  }
  LogError("MBRS485: Failed read Modbus RTU Response. ec = %d. nRead = %d", read, received);
  port.Close();
  // Every other read failure reaches the caller as this one code; the original appears only in the
  // log line above.
  return kErrModbusTimeout;
}

ModbusRS485Driver& GetModbusRS485Driver() {
  static ModbusRS485Driver driver;
  return driver;
}
