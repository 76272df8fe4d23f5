/*
 * Drives one serial line through a file descriptor: Open sets raw mode and records the requested
 * settings, Read and Write move bytes with poll() bounding the waits, and Close gives the
 * descriptor back. A negative descriptor marks the closed state, which is checked before the line
 * is touched. The timing functions work from the rate and data bits really applied, and Read
 * derives its overall deadline from them.
 */
#include "tags/serial_port.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <climits>

#include "app/peripheral_settings.h"
#include "runtime/timer.h"

namespace {

constexpr uint32_t kFallbackBaudRate = 9600;
constexpr int64_t kFixedInterFrameUs = 1750;
constexpr uint32_t kFixedInterFrameAboveBaud = 19200;

struct BaudRateCode {
  uint32_t rate;
  speed_t code;
};

constexpr BaudRateCode kBaudRates[] = {
    {300, B300},   {600, B600},     {1200, B1200},   {2400, B2400},   {4800, B4800},
    {9600, B9600}, {19200, B19200}, {38400, B38400}, {57600, B57600}, {115200, B115200},
};

// The fallback has to stay equal to kFallbackBaudRate: SupportedBaudRate reports that rate for an
// unlisted request, and the character timing is computed from it.
speed_t BaudRateCodeFor(uint32_t rate) {
  for (const BaudRateCode& entry : kBaudRates) {
    if (entry.rate == rate) return entry.code;
  }
  return B9600;
}

tcflag_t CharacterSize(int32_t data_bits) {
  switch (data_bits) {
    case 5:
      return CS5;
    case 6:
      return CS6;
    case 7:
      return CS7;
    default:
      return CS8;
  }
}

// Mirrors the default of CharacterSize, so that the timing counts the bits the line really sends:
// a setting of 9 gives 8 in both.
int32_t AppliedDataBits(int32_t data_bits) {
  return data_bits >= 5 && data_bits <= 7 ? data_bits : 8;
}

// The deadline is fixed once, so a wait interrupted by a signal resumes with only the time left. A
// zero or negative time-out still polls once without blocking. A positive result can also mean a
// hang-up or line error.
int PollFor(int descriptor, short events, int32_t timeout_ms) {
  pollfd entry{descriptor, events, 0};
  const int64_t deadline = MonotonicMs() + (timeout_ms > 0 ? timeout_ms : 0);
  for (;;) {
    const int64_t left = deadline - MonotonicMs();
    const int result = poll(&entry, 1, static_cast<int>(left > 0 ? left : 0));
    if (result >= 0 || errno != EINTR) return result;
  }
}

// Bytes waiting on the line, at most wanted; at least 1 so that a hang-up
// shows as a failed read. Reading no more than is waiting keeps the line's
// inter-character timer (VTIME) from holding a read that asks for more.
int32_t BytesWaiting(int descriptor, int32_t wanted) {
  int waiting = 0;
  if (ioctl(descriptor, FIONREAD, &waiting) != 0 || waiting < 1) return 1;
  return waiting < wanted ? waiting : wanted;
}

}  // namespace

void MakeRawLine(const SerialPortSettings& settings, termios* line) {
  // The termios arrives with the device's previous settings, so these bits are cleared first;
  // otherwise an old CS8 would survive a request for CS7.
  line->c_cflag &= ~(CSIZE | CSTOPB | PARENB | PARODD | CRTSCTS);
  line->c_cflag |= CharacterSize(settings.data_bits) | CREAD | CLOCAL;
  if (settings.stop_bits == 2) line->c_cflag |= CSTOPB;
  if (settings.parity == 1) line->c_cflag |= PARENB | PARODD;
  if (settings.parity == 2) line->c_cflag |= PARENB;
  line->c_iflag = IGNBRK;
  line->c_oflag = 0;
  line->c_lflag = 0;
  line->c_cc[VMIN] = 1;
  line->c_cc[VTIME] = 1;
  const speed_t speed = BaudRateCodeFor(settings.baud_rate);
  cfsetispeed(line, speed);
  cfsetospeed(line, speed);
}

uint32_t SupportedBaudRate(uint32_t requested) {
  for (const BaudRateCode& entry : kBaudRates) {
    if (entry.rate == requested) return requested;
  }
  return kFallbackBaudRate;
}

int64_t CharacterTimeUs(const SerialPortSettings& settings) {
  // With 8 data bits, no parity and one stop bit this is 10 bits; at 9600 baud they take 1041.7,
  // rounded up to 1042 microseconds.
  const int64_t bits = 1 + AppliedDataBits(settings.data_bits) +
                       (settings.parity == 1 || settings.parity == 2 ? 1 : 0) +
                       (settings.stop_bits == 2 ? 2 : 1);
  const int64_t rate = SupportedBaudRate(settings.baud_rate);
  return (bits * 1000000 + rate - 1) / rate;
}

int32_t InterFrameDelayMs(const SerialPortSettings& settings) {
  // 3.5 characters as 7/2, rounded up: 1042 gives 3647 microseconds and so 4 ms. At 115200 baud a
  // 10-bit character takes 87, the gap of 305 is raised to 1750 and the result is 2 ms.
  int64_t gap_us = (CharacterTimeUs(settings) * 7 + 1) / 2;
  if (SupportedBaudRate(settings.baud_rate) > kFixedInterFrameAboveBaud &&
      gap_us < kFixedInterFrameUs) {
    gap_us = kFixedInterFrameUs;
  }
  return static_cast<int32_t>((gap_us + 999) / 1000);
}

SerialPort::~SerialPort() {
  if (descriptor_ >= 0) close(descriptor_);
}

ErrorCode SerialPort::Open(const std::string& path, const SerialPortSettings& settings) {
  if (path.empty()) return kErrMissingArgument;
  if (descriptor_ >= 0) Close();
  // Non-blocking only for the open itself, so that a line without carrier
  // cannot hold it; the line is used blocking, with poll() bounding every wait.
  const int descriptor = open(path.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
  if (descriptor < 0) return kErrSerialOpen;
  termios line{};
  const int flags = fcntl(descriptor, F_GETFL);
  if (tcgetattr(descriptor, &line) != 0 || flags < 0 ||
      fcntl(descriptor, F_SETFL, flags & ~O_NONBLOCK) != 0) {
    close(descriptor);
    return kErrSerialSettings;
  }
  MakeRawLine(settings, &line);
  if (tcsetattr(descriptor, TCSANOW, &line) != 0) {
    close(descriptor);
    return kErrSerialSettings;
  }
  // Bytes received before the new settings applied are dropped. The descriptor is stored only now
  // that every step has succeeded, so a failure after the earlier Close leaves the port closed.
  tcflush(descriptor, TCIOFLUSH);
  descriptor_ = descriptor;
  requested_ = settings;
  timeout_ms_ = settings.read_timeout_ms;
  return kOk;
}

ErrorCode SerialPort::Close() {
  if (descriptor_ < 0) return kErrSerialNotOpen;
  close(descriptor_);
  descriptor_ = -1;
  return kOk;
}

void SerialPort::Flush() {
  if (descriptor_ >= 0) tcflush(descriptor_, TCIOFLUSH);
}

bool SerialPort::IsOpenWith(const SerialPortSettings& settings) const {
  return descriptor_ >= 0 && settings.baud_rate == requested_.baud_rate &&
         settings.data_bits == requested_.data_bits && settings.stop_bits == requested_.stop_bits &&
         settings.parity == requested_.parity;
}

uint32_t SerialPort::AppliedBaudRate() const { return SupportedBaudRate(requested_.baud_rate); }

int32_t SerialPort::ReadLimitMs(int32_t count) const {
  if (read_deadline_ms_ > 0) return read_deadline_ms_;
  // For 8 characters of 10 bits at 9600 baud and a 1000 ms time-out, line_ms is 9 and the limit
  // 2000 + 18 = 2018 ms. The sum is 64-bit and capped, so a huge time-out cannot overflow it.
  const int64_t line_ms = (CharacterTimeUs(requested_) * count + 999) / 1000;
  const int64_t limit = 2 * static_cast<int64_t>(timeout_ms_) + 2 * line_ms;
  return limit < INT32_MAX ? static_cast<int32_t>(limit) : INT32_MAX;
}

ErrorCode SerialPort::Read(uint8_t* buffer, int32_t count, int32_t* received) {
  if (buffer == nullptr || received == nullptr || count < 1) return kErrMissingArgument;
  *received = 0;
  if (descriptor_ < 0) return kErrSerialNotOpen;
  const int64_t deadline = MonotonicMs() + ReadLimitMs(count);
  while (*received < count) {
    const int64_t left = deadline - MonotonicMs();
    if (left <= 0) return kErrSerialTimeout;
    const int32_t wait = left < timeout_ms_ ? static_cast<int32_t>(left) : timeout_ms_;
    if (PollFor(descriptor_, POLLIN, wait) <= 0) return kErrSerialTimeout;
    const int32_t wanted = BytesWaiting(descriptor_, count - *received);
    const ssize_t got = read(descriptor_, buffer + *received, static_cast<size_t>(wanted));
    if (got < 0 && errno == EINTR) continue;
    // A hang-up wakes poll() with nothing to read; BytesWaiting then asks for one byte, and the
    // resulting 0 ends the loop here instead of spinning until the deadline.
    if (got <= 0) return kErrSerialRead;
    *received += static_cast<int32_t>(got);
  }
  return kOk;
}

ErrorCode SerialPort::Write(const uint8_t* buffer, int32_t offset, int32_t count,
                            int32_t* written) {
  if (buffer == nullptr || written == nullptr || count < 1 || offset < 0) {
    return kErrMissingArgument;
  }
  if (descriptor_ < 0) return kErrSerialNotOpen;
  // The returns up to here leave *written untouched. Once a write was tried it holds the accepted
  // number, and sending any remainder is up to the caller.
  if (PollFor(descriptor_, POLLOUT, timeout_ms_) <= 0) return kErrSerialWriteTimeout;
  ssize_t sent;
  do {
    sent = write(descriptor_, buffer + offset, static_cast<size_t>(count));
  } while (sent < 0 && errno == EINTR);
  *written = sent > 0 ? static_cast<int32_t>(sent) : 0;
  return sent > 0 ? kOk : kErrSerialWrite;
}

SerialPortSettings PortSettingsFor(const SerialLineSettings& configured) {
  SerialPortSettings line;
  line.baud_rate = static_cast<uint32_t>(configured.baud_rate);
  line.data_bits = configured.data_bits;
  line.stop_bits = configured.stop_bits;
  line.parity = configured.parity;
  line.read_timeout_ms = configured.read_timeout_ms;
  return line;
}

char ParityLetter(int32_t parity) {
  if (parity == 0) return 'N';
  return parity == 1 ? 'O' : 'E';
}
