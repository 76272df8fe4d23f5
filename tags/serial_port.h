// A raw serial line: the RS-485 bus of the Modbus RTU master, or the RS-232
// port of the RTU server.
//
// The line is raw (no echo, no canonical mode, no signals, no flow control),
// opened without becoming the controlling terminal. Reads wait with poll():
// each byte may take at most the time-out, and a whole Read at most its
// overall deadline, so a frame that trickles in one byte at a time cannot
// hold a reader (and the bus lock it holds) for ever. Interrupted calls are
// resumed.
//
// The port remembers the settings it was asked to open with, not the ones it
// could apply: a rate the line does not support runs at 9600 baud, and
// IsOpenWith still recognises the requested rate, so a caller that compares
// its settings before each transaction does not reopen the port every time.
//
// Ownership and threads: the port owns its descriptor and closes it in the
// destructor. It takes no lock; one thread at a time uses it (the RS-485
// port is used only under the bus access lock, serial_bus.h).
#pragma once

#include <termios.h>

#include <cstdint>
#include <string>

#include "runtime/error_codes.h"

// What a serial line is opened with. (The configuration record of the same
// settings, PeripheralSettings, keeps its own SerialLineSettings; the driver
// turns one into the other.)
struct SerialPortSettings {
  uint32_t baud_rate = 9600;       // 300 ... 115200; another rate runs at 9600
  int32_t data_bits = 8;           // 5-8; another value gives 8
  int32_t stop_bits = 1;           // 2, else 1
  int32_t parity = 0;              // 0 none, 1 odd, 2 even
  int32_t read_timeout_ms = 1000;  // longest wait for each byte
};

struct SerialLineSettings;

// The port settings for a configured line (baud rate, data bits, stop bits,
// parity and its read time-out).
SerialPortSettings PortSettingsFor(const SerialLineSettings& configured);

// The parity letter of the log lines: "N" for 0, "O" for 1, "E" for any other value.
char ParityLetter(int32_t parity);

class SerialPort {
 public:
  SerialPort() = default;
  virtual ~SerialPort();
  SerialPort(const SerialPort&) = delete;
  SerialPort& operator=(const SerialPort&) = delete;

  // Opens and configures the line (closing it first when it is open).
  // 915 empty path, 2701 the device cannot be opened, 2703 it is not a serial
  // line or the settings cannot be applied. Also sets the time-out.
  ErrorCode Open(const std::string& path, const SerialPortSettings& settings);
  // 2704 when not open.
  ErrorCode Close();
  // Discards pending input and output.
  void Flush();

  // Longest wait for each byte read and for the line to accept a write.
  void SetTimeout(int32_t milliseconds) { timeout_ms_ = milliseconds; }
  int32_t Timeout() const { return timeout_ms_; }
  // Longest time one Read may take in all; 0 (the default) derives it from the
  // count: twice the time-out plus twice the count's time on the line.
  void SetReadDeadline(int32_t milliseconds) { read_deadline_ms_ = milliseconds; }

  // Reads exactly count bytes. *received is the number that arrived, also on
  // failure (the bytes stay in the buffer). 915 missing argument or count
  // below 1, 2704 not open, 2705 a byte did not come within the time-out or
  // the deadline passed, 2706 reading failed or the line hung up.
  ErrorCode Read(uint8_t* buffer, int32_t count, int32_t* received);
  // One write of count bytes from buffer + offset; *written is what the line
  // took (a short write is not an error). 915, 2704, 2707 the line did not
  // accept data within the time-out, 2708 writing failed.
  ErrorCode Write(const uint8_t* buffer, int32_t offset, int32_t count, int32_t* written);

  int IsOpen() const { return descriptor_ >= 0 ? 1 : 0; }
  // Whether the port is open with these line settings, as they were
  // requested (the read time-out is not compared: it never needs a reopen).
  bool IsOpenWith(const SerialPortSettings& settings) const;

  // The settings of the last successful Open, as requested.
  uint32_t GetBaudRate() const { return requested_.baud_rate; }
  int32_t GetDataBits() const { return requested_.data_bits; }
  int32_t GetStopBits() const { return requested_.stop_bits; }
  int32_t GetParity() const { return requested_.parity; }
  // The rate the line really runs at.
  uint32_t AppliedBaudRate() const;

 private:
  int32_t ReadLimitMs(int32_t count) const;

  int descriptor_ = -1;
  int32_t timeout_ms_ = 1000;
  int32_t read_deadline_ms_ = 0;
  SerialPortSettings requested_;
};

// Turns line settings into a raw termios: character size, stop bits,
// parity, speed; receiver on, modem lines and flow control off, only IGNBRK
// on input, no output processing, no local modes, VMIN 1 and VTIME 1.
void MakeRawLine(const SerialPortSettings& settings, termios* line);

// The rate a line opened with this baud rate runs at (9600 for a rate the
// line does not support).
uint32_t SupportedBaudRate(uint32_t requested);

// Microseconds one character takes on the line: start bit, data bits, parity
// bit and stop bits at the rate really applied.
int64_t CharacterTimeUs(const SerialPortSettings& settings);

// The silence an RTU master keeps between two frames, in whole milliseconds
// rounded up: 3.5 character times, and 1.75 ms above 19200 baud as the
// Modbus serial line standard fixes it.
int32_t InterFrameDelayMs(const SerialPortSettings& settings);
