/*
 * Tests SerialPort over a pseudo-terminal pair: the port opens the line end and the test plays the
 * device at the other end. Open applies the settings that MakeRawLine builds, and Read and Write
 * then report an error code together with the number of bytes moved. Much of the work is in how a
 * read ends: full count, silence between bytes, overall deadline or hang-up. Elapsed times are
 * checked against wide bounds, so a slow machine does not fail them. The gap between frames is
 * calculated without any port.
 */
#include "tags/serial_port.h"

#include <dirent.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <termios.h>
#include <unistd.h>

#include <atomic>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

#include "runtime/timer.h"
#include "support/hex_bytes.h"
#include "support/pty_pair.h"
#include "support/temp_dir.h"

namespace {

// Frames travel as byte strings over the pair.
std::string Frame(const std::string& hex) {
  const std::vector<uint8_t> bytes = HexBytes(hex);
  return std::string(bytes.begin(), bytes.end());
}

std::string Text(const std::string& bytes) {
  return HexText(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size());
}

// Waits until what the peer sent has reached the line's input queue.
bool InputArrived(const PtyPair& pty) {
  pollfd entry{pty.terminal_fd(), POLLIN, 0};
  return poll(&entry, 1, 2000) == 1;
}

// File status flags of the descriptor the port holds on the pty's line
// (the one that is not the pair's own), from /proc/self/fdinfo; -1 if none.
long PortDescriptorFlags(const PtyPair& pty) {
  DIR* directory = opendir("/proc/self/fd");
  if (directory == nullptr) return -1;
  long flags = -1;
  while (dirent* entry = readdir(directory)) {
    const int fd = atoi(entry->d_name);
    // readlink adds no terminator, so the buffer starts as zeros and its last byte is withheld
    // from the call.
    char target[256] = {};
    const std::string link = std::string("/proc/self/fd/") + entry->d_name;
    // The entries . and .. also pass through here; they are not links, so readlink fails and they
    // are skipped.
    if (fd == pty.terminal_fd() || readlink(link.c_str(), target, sizeof(target) - 1) <= 0 ||
        pty.slave_path() != target) {
      continue;
    }
    const std::string info = ReadWholeFile("/proc/self/fdinfo/" + std::string(entry->d_name));
    const size_t at = info.find("flags:");
    // The kernel prints the flags in octal, hence base 8. The 6 steps over the text "flags:", and
    // strtol skips the blank space after it.
    if (at != std::string::npos) flags = strtol(info.c_str() + at + 6, nullptr, 8);
  }
  closedir(directory);
  return flags;
}

SerialPortSettings Line(uint32_t baud, int32_t data_bits, int32_t stop_bits, int32_t parity) {
  SerialPortSettings settings;
  settings.baud_rate = baud;
  settings.data_bits = data_bits;
  settings.stop_bits = stop_bits;
  settings.parity = parity;
  return settings;
}

SerialPortSettings WithTimeout(int32_t timeout_ms) {
  SerialPortSettings settings;
  settings.read_timeout_ms = timeout_ms;
  return settings;
}

class SerialPortTest : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_TRUE(pty_.ok()); }
  PtyPair pty_;
  SerialPort port_;
};

TEST_F(SerialPortTest, RoundTrip) {
  ASSERT_EQ(port_.Open(pty_.slave_path(), WithTimeout(1000)), kOk);
  ASSERT_TRUE(pty_.Send(Frame("01 03 02 00 7B F8 67")));
  uint8_t buffer[7] = {};
  // Starts at -1 so that a count the call never stored would show.
  int32_t received = -1;
  ASSERT_EQ(port_.Read(buffer, 7, &received), kOk);
  EXPECT_EQ(received, 7);
  EXPECT_EQ(HexText(buffer, 7), "01 03 02 00 7B F8 67");

  const std::vector<uint8_t> request = HexBytes("FF FF 01 03 00 00 00 01 84 0A");
  int32_t written = 0;
  // The arguments are an offset of 2 and a length of 8. The two leading FF bytes must therefore
  // not reach the peer.
  ASSERT_EQ(port_.Write(request.data(), 2, 8, &written), kOk);
  EXPECT_EQ(written, 8);
  EXPECT_EQ(Text(pty_.Receive(8, 2000)), "01 03 00 00 00 01 84 0A");
}

struct LineCase {
  SerialPortSettings requested;
  speed_t speed;
  tcflag_t size;
  bool two_stop_bits;
  tcflag_t parity;  // PARENB and PARODD bits
};

// Values that cannot be used fall back: 14400 baud runs at 9600, 9 data bits become 8, 3 stop bits
// become 1 and parity 7 becomes none. Parity 1 is odd and 2 is even.
const LineCase kLineCases[] = {
    {Line(14400, 9, 2, 2), B9600, CS8, true, PARENB},
    {Line(19200, 7, 1, 1), B19200, CS7, false, PARENB | PARODD},
    {Line(115200, 8, 1, 0), B115200, CS8, false, 0},
    {Line(300, 5, 3, 7), B300, CS5, false, 0},
};

TEST(MakeRawLineTest, MapsTheSettings) {
  for (const LineCase& c : kLineCases) {
    SCOPED_TRACE(c.requested.baud_rate);
    termios line{};
    // The structure starts with line editing, echo, software and hardware flow control and odd
    // parity switched on, so MakeRawLine has to clear them and not merely set its own bits.
    line.c_iflag = ICRNL | IXON;
    line.c_oflag = OPOST;
    line.c_lflag = ECHO | ICANON | ISIG;
    line.c_cflag = CRTSCTS | PARODD;
    MakeRawLine(c.requested, &line);
    EXPECT_EQ(cfgetispeed(&line), c.speed);
    EXPECT_EQ(cfgetospeed(&line), c.speed);
    EXPECT_EQ(line.c_cflag & CSIZE, c.size);
    EXPECT_EQ((line.c_cflag & CSTOPB) != 0, c.two_stop_bits);
    EXPECT_EQ(line.c_cflag & (PARENB | PARODD), c.parity);
    EXPECT_EQ(line.c_cflag & (CREAD | CLOCAL | CRTSCTS), static_cast<tcflag_t>(CREAD | CLOCAL));
    EXPECT_EQ(line.c_iflag, static_cast<tcflag_t>(IGNBRK));
    EXPECT_EQ(line.c_oflag, 0u);
    EXPECT_EQ(line.c_lflag, 0u);
    // A minimum of one byte makes a plain blocking read wait for input; it does not return
    // empty-handed on a silent line.
    EXPECT_EQ(line.c_cc[VMIN], 1);
    EXPECT_EQ(line.c_cc[VTIME], 1);
  }
}

TEST_F(SerialPortTest, OpenAppliesTheLineSettings) {
  // A pseudo-terminal keeps speed, stop bits and the raw modes (it forces
  // 8 bits without parity, which MakeRawLineTest covers).
  for (const LineCase& c : kLineCases) {
    SCOPED_TRACE(c.requested.baud_rate);
    // The port is not closed between rows, so Open must also succeed on an open port and apply the
    // new settings.
    ASSERT_EQ(port_.Open(pty_.slave_path(), c.requested), kOk);
    termios line{};
    // Line settings belong to the terminal and not to one descriptor, so the pair's own descriptor
    // sees what the port has set.
    ASSERT_EQ(tcgetattr(pty_.terminal_fd(), &line), 0);
    EXPECT_EQ(cfgetospeed(&line), c.speed);
    EXPECT_EQ((line.c_cflag & CSTOPB) != 0, c.two_stop_bits);
    EXPECT_EQ(line.c_iflag, static_cast<tcflag_t>(IGNBRK));
    EXPECT_EQ(line.c_lflag & (ECHO | ICANON | ISIG | IEXTEN), 0u);
  }
  const long flags = PortDescriptorFlags(pty_);
  ASSERT_GE(flags, 0);
  EXPECT_EQ(flags & O_NONBLOCK, 0) << "the line is used blocking once open";
  EXPECT_NE(flags & O_CLOEXEC, 0);
}

TEST_F(SerialPortTest, RemembersTheRequestedSettings) {
  const SerialPortSettings requested = Line(14400, 8, 1, 2);
  ASSERT_EQ(port_.Open(pty_.slave_path(), requested), kOk);
  EXPECT_EQ(port_.GetBaudRate(), 14400u);
  EXPECT_EQ(port_.AppliedBaudRate(), 9600u);
  EXPECT_TRUE(port_.IsOpenWith(requested));
  SerialPortSettings slower_timeout = requested;
  slower_timeout.read_timeout_ms = 5000;
  // The read time-out is not part of the comparison; a port that differs only in that still counts
  // as open with these settings.
  EXPECT_TRUE(port_.IsOpenWith(slower_timeout));
  // 9600 is the speed actually in use, but the comparison goes by the requested 14400 and so
  // fails.
  EXPECT_FALSE(port_.IsOpenWith(Line(9600, 8, 1, 2)));
  EXPECT_FALSE(port_.IsOpenWith(Line(14400, 8, 1, 0)));
  EXPECT_FALSE(port_.IsOpenWith(Line(14400, 8, 2, 2)));
  EXPECT_FALSE(port_.IsOpenWith(Line(14400, 7, 1, 2)));
  ASSERT_EQ(port_.Close(), kOk);
  EXPECT_FALSE(port_.IsOpenWith(requested));
}

TEST_F(SerialPortTest, ByteTimeoutAfterAShortFrame) {
  ASSERT_EQ(port_.Open(pty_.slave_path(), WithTimeout(200)), kOk);
  ASSERT_TRUE(pty_.Send(Frame("01 83 02 C0 F1")));
  uint8_t buffer[8] = {};
  int32_t received = 0;
  const int64_t start = MonotonicMs();
  EXPECT_EQ(port_.Read(buffer, 8, &received), kErrSerialTimeout);
  const int64_t elapsed = MonotonicMs() - start;
  // A time-out still hands over what came in. Eight bytes were asked for and five arrived, which
  // is the length of this Modbus exception frame, so the caller can examine it.
  EXPECT_EQ(received, 5);
  EXPECT_EQ(HexText(buffer, 5), "01 83 02 C0 F1");
  // Ten milliseconds below the 200 ms time-out, to allow for clock rounding.
  EXPECT_GE(elapsed, 190);
  EXPECT_LT(elapsed, 1500);
}

TEST_F(SerialPortTest, TrickledFrameEndsAtTheOverallDeadline) {
  // Every byte comes well within the byte time-out, yet the read must not
  // last for the whole trickle: 100 bytes at 20 ms would take 2 s.
  ASSERT_EQ(port_.Open(pty_.slave_path(), WithTimeout(300)), kOk);
  std::atomic<bool> stop{false};
  std::thread trickle([&] {
    for (int i = 0; i < 100 && !stop.load(); ++i) {
      pty_.Send(std::string(1, static_cast<char>(i)));
      SleepMs(20);
    }
  });
  uint8_t buffer[100] = {};
  int32_t received = 0;
  const int64_t start = MonotonicMs();
  const ErrorCode result = port_.Read(buffer, 100, &received);
  const int64_t elapsed = MonotonicMs() - start;
  // Raised before the join, or the test would wait for the rest of the trickle.
  stop.store(true);
  trickle.join();
  EXPECT_EQ(result, kErrSerialTimeout);
  EXPECT_GT(received, 5);
  // At 20 ms a byte, roughly 30 bytes fit into 600 ms, so the count has to lie well between the
  // two bounds.
  EXPECT_LT(received, 100);
  EXPECT_GE(elapsed, 600);   // twice the byte time-out ...
  EXPECT_LT(elapsed, 1500);  // ... plus twice the frame's time on the line, and slack
}

TEST_F(SerialPortTest, ExplicitReadDeadline) {
  ASSERT_EQ(port_.Open(pty_.slave_path(), WithTimeout(5000)), kOk);
  // The explicit deadline of 150 ms must end the read, although the byte time-out would allow 5000
  // ms.
  port_.SetReadDeadline(150);
  uint8_t buffer[4];
  int32_t received = 0;
  const int64_t start = MonotonicMs();
  EXPECT_EQ(port_.Read(buffer, 4, &received), kErrSerialTimeout);
  EXPECT_LT(MonotonicMs() - start, 1000);
  EXPECT_EQ(received, 0);
}

TEST_F(SerialPortTest, HungUpLineFailsTheRead) {
  ASSERT_EQ(port_.Open(pty_.slave_path(), WithTimeout(2000)), kOk);
  pty_.CloseControllingEnd();
  uint8_t buffer[4];
  int32_t received = 0;
  const int64_t start = MonotonicMs();
  // A hang-up has an error of its own and is reported at once, without using up the 2000 ms
  // time-out.
  EXPECT_EQ(port_.Read(buffer, 4, &received), kErrSerialRead);
  EXPECT_LT(MonotonicMs() - start, 1000);
}

TEST_F(SerialPortTest, FlushDiscardsALateAnswer) {
  ASSERT_EQ(port_.Open(pty_.slave_path(), WithTimeout(100)), kOk);
  ASSERT_TRUE(pty_.Send(Frame("01 03 02 00 7B F8 67")));
  // Without this wait the flush could run before the bytes are queued, and the read would then
  // receive them after all.
  ASSERT_TRUE(InputArrived(pty_));
  port_.Flush();
  uint8_t buffer[7];
  int32_t received = -1;
  EXPECT_EQ(port_.Read(buffer, 7, &received), kErrSerialTimeout);
  EXPECT_EQ(received, 0);
}

TEST_F(SerialPortTest, RefusedCalls) {
  uint8_t buffer[4] = {};
  int32_t count = 0;
  EXPECT_EQ(port_.Close(), kErrSerialNotOpen);
  EXPECT_EQ(port_.Read(buffer, 4, &count), kErrSerialNotOpen);
  EXPECT_EQ(port_.Write(buffer, 0, 4, &count), kErrSerialNotOpen);
  EXPECT_EQ(port_.Open("", SerialPortSettings()), kErrMissingArgument);

  TempDir dir;
  EXPECT_EQ(port_.Open(dir.path() + "/ttyNone", SerialPortSettings()), kErrSerialOpen);
  dir.WriteFile("plain", "not a line");
  // A plain file can be opened but refuses terminal settings. Open must then fail as a whole,
  // which is why IsOpen is 0 afterwards.
  EXPECT_EQ(port_.Open(dir.path() + "/plain", SerialPortSettings()), kErrSerialSettings);
  EXPECT_EQ(port_.IsOpen(), 0);

  ASSERT_EQ(port_.Open(pty_.slave_path(), SerialPortSettings()), kOk);
  EXPECT_EQ(port_.IsOpen(), 1);
  // With the port open, a zero length or a null pointer is now the reason for the refusal.
  EXPECT_EQ(port_.Read(buffer, 0, &count), kErrMissingArgument);
  EXPECT_EQ(port_.Read(nullptr, 4, &count), kErrMissingArgument);
  EXPECT_EQ(port_.Read(buffer, 4, nullptr), kErrMissingArgument);
  EXPECT_EQ(port_.Write(buffer, 0, 0, &count), kErrMissingArgument);
  EXPECT_EQ(port_.Write(nullptr, 0, 4, &count), kErrMissingArgument);
  EXPECT_EQ(port_.Close(), kOk);
  EXPECT_EQ(port_.Close(), kErrSerialNotOpen);
}

struct GapCase {
  SerialPortSettings line;
  int32_t gap_ms;
};

// The gap is 3.5 character times, at least 1.75 ms, rounded up to whole milliseconds. Rounding to
// the nearest would give 2 for 2.01 ms and cut the gap short. A character counts the start bit,
// data bits, parity bit if any, and stop bits.
TEST(InterFrameDelayTest, AtLeastThreeAndAHalfCharacters) {
  const GapCase cases[] = {
      {Line(9600, 8, 1, 0), 4},   // 10 bits: 3.65 ms
      {Line(9600, 8, 1, 2), 5},   // 11 bits: 4.01 ms
      {Line(14400, 8, 1, 2), 5},  // runs at 9600
      {Line(19200, 8, 1, 2), 3},  // 2.01 ms
      {Line(38400, 8, 1, 2), 2},  // 1.00 ms, raised to the fixed 1.75 ms
      {Line(115200, 8, 2, 0), 2}, {Line(300, 8, 1, 2), 129},  // 128.33 ms
  };
  for (const GapCase& c : cases) {
    EXPECT_EQ(InterFrameDelayMs(c.line), c.gap_ms) << c.line.baud_rate;
  }
  // Ten bits at 9600 baud take 1041.67 microseconds.
  EXPECT_EQ(CharacterTimeUs(Line(9600, 8, 1, 0)), 1042);
}

}  // namespace
