// The scripted fake slave that the driver tests use for faults, run as the
// separate program it is, and spoken to with the serial port and the access
// layer the way the RTU driver will, and with a plain socket for TCP.
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "runtime/timer.h"
#include "support/hex_bytes.h"
#include "support/temp_dir.h"
#include "support/tool_process.h"
#include "tags/modbus_master_access.h"
#include "tags/serial_port.h"

namespace {

// The fake slave's command line, with a lifetime that ends it should the
// test die.
std::vector<std::string> FakeSlaveArguments(std::vector<std::string> arguments) {
  // The tool's options are added after the script steps, so callers list only the port and the
  // steps.
  arguments.push_back("--lifetime");
  arguments.push_back("20000");
  return arguments;
}

ModbusTransaction ReadTwoRegisters() {
  ModbusTransaction transaction{};
  transaction.slave = 1;
  transaction.address = 40001;
  transaction.count = 2;
  // The request is built from the fields above, so they must be set first. Register 40001 goes out
  // as address 0, which gives the bytes 01 03 00 00 00 02 before the checksum.
  BuildReadRequest(&transaction);
  return transaction;
}

// One exchange on the line, as the RTU driver makes it.
ErrorCode Exchange(SerialPort* port, ModbusTransaction* transaction) {
  port->Flush();
  int32_t written = 0;
  const ErrorCode write = port->Write(transaction->request, 0,
                                      static_cast<int32_t>(transaction->requestLength), &written);
  // A failed write returns its own code, so it is not mistaken for a missing answer.
  if (write != kOk) return write;
  int32_t received = 0;
  // The result of Read is not used: the count received goes to AcceptRtuAnswer, which judges
  // silence, a short answer and a full one alike.
  port->Read(transaction->response, static_cast<int32_t>(transaction->responseLength), &received);
  return AcceptRtuAnswer(transaction, static_cast<uint32_t>(received));
}

TEST(FakeModbusSlaveTest, RtuScript) {
  // Destruction runs in reverse, so the port closes and the tool ends before the directory holding
  // the link is removed.
  TempDir root;
  const std::string link = root.Make("dev/ttyHS0");
  ToolProcess fake(ToolPath("fake-modbus-slave"),
                   FakeSlaveArguments({"--rtu", link, "answer", "badcrc", "slave=2", "function=4",
                                       "exception=2", "trickle=5", "silent", "answer,late=100"}));
  // The ready line must come before the open, because the tool creates the link at this path.
  ASSERT_EQ(fake.NextLine(), "ready " + link);
  SerialPort port;
  SerialPortSettings line;
  line.read_timeout_ms = 300;
  ASSERT_EQ(port.Open(link, line), kOk);

  // One result for each script step, in the same order. "trickle" and "late" still give kOk, as
  // slow answers that arrive within the read timeout are good ones.
  const ErrorCode expected[] = {kOk,
                                kErrModbusCrc,
                                kErrModbusSlave,
                                kErrModbusFunction,
                                kErrModbusException,
                                kOk,
                                kErrModbusTimeout,
                                kOk};
  for (size_t step = 0; step < sizeof(expected) / sizeof(expected[0]); ++step) {
    SCOPED_TRACE(step);
    ModbusTransaction transaction = ReadTwoRegisters();
    const int64_t start = MonotonicMs();
    EXPECT_EQ(Exchange(&port, &transaction), expected[step]);
    EXPECT_EQ(fake.NextLine(), "request 01 03 00 00 00 02 C4 0B");
    // Two lines are read at every step, even where the second is not checked, or the next step
    // would compare the wrong lines.
    const std::string done = fake.NextLine();
    if (expected[step] == kOk) {
      EXPECT_EQ(done, "sent 01 03 04 00 00 00 01 3B F3");
      EXPECT_EQ(transaction.values[1], 1u);
    }
    if (expected[step] == kErrModbusException) {
      EXPECT_EQ(transaction.exceptionCode, 2);
    }
    if (expected[step] == kErrModbusTimeout) {
      EXPECT_EQ(done, "silent");
    }
    if (step == 7) {
      // The last step answers 100 ms late, so the whole exchange, timed from before the write,
      // cannot be shorter.
      EXPECT_GE(MonotonicMs() - start, 100);
    }
  }
}

// Returns a connected socket that the caller must close, or -1 when the connection fails.
int ConnectLoopback(int port) {
  const int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  address.sin_port = htons(static_cast<uint16_t>(port));
  if (connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof(address)) != 0) {
    close(fd);
    return -1;
  }
  return fd;
}

// Whatever the peer sends within a second, up to its closing.
std::vector<uint8_t> Drain(int fd, size_t count) {
  std::vector<uint8_t> bytes;
  const int64_t deadline = MonotonicMs() + 1000;
  // Stops as soon as count bytes are in, so the full second passes only when the peer sends too
  // little without closing.
  while (bytes.size() < count && MonotonicMs() < deadline) {
    pollfd entry{fd, POLLIN, 0};
    // The short poll lets the loop check the deadline again at least about every 100 ms.
    if (poll(&entry, 1, 100) <= 0) continue;
    uint8_t buffer[64];
    const ssize_t got = read(fd, buffer, sizeof(buffer));
    if (got <= 0) break;
    bytes.insert(bytes.end(), buffer, buffer + got);
  }
  return bytes;
}

TEST(FakeModbusSlaveTest, TcpScript) {
  ToolProcess fake(ToolPath("fake-modbus-slave"),
                   FakeSlaveArguments({"--tcp", "0", "answer", "tid=7", "exception=2", "length=9",
                                       "close"}));
  const std::string ready = fake.NextLine();
  ASSERT_EQ(ready.compare(0, 6, "ready "), 0) << ready;
  // Port 0 lets the system choose a free port, which the tool reports after the six characters of
  // "ready ".
  const int fd = ConnectLoopback(atoi(ready.c_str() + 6));
  ASSERT_GE(fd, 0);

  // Answers by transaction number: the second carries 7 in place of 2, and the fourth announces 9
  // bytes though only 7 follow.
  const char* expected[] = {
      "00 01 00 00 00 07 01 03 04 00 00 00 01",
      "00 07 00 00 00 07 01 03 04 00 00 00 01",
      "00 03 00 00 00 03 01 83 02",
      "00 04 00 00 00 09 01 03 04 00 00 00 01",
      "",
  };
  for (int id = 1; id <= 5; ++id) {
    SCOPED_TRACE(id);
    ModbusTransaction transaction = ReadTwoRegisters();
    // The six header bytes are the transaction number, the protocol number 0 and the length of
    // what follows. Modbus TCP has no checksum, so the body length is used instead of
    // requestLength.
    std::vector<uint8_t> frame = {
        0, static_cast<uint8_t>(id), 0, 0, 0, static_cast<uint8_t>(RequestBodyLength(transaction))};
    frame.insert(frame.end(), transaction.request,
                 transaction.request + RequestBodyLength(transaction));
    // MSG_NOSIGNAL turns a write to a closed connection into an error instead of a signal that
    // would kill the test.
    ASSERT_EQ(send(fd, frame.data(), frame.size(), MSG_NOSIGNAL),
              static_cast<ssize_t>(frame.size()));
    const std::string expected_answer = expected[id - 1];
    const std::vector<uint8_t> answer = Drain(fd, HexBytes(expected_answer).size());
    EXPECT_EQ(HexText(answer), expected_answer);
    EXPECT_EQ(fake.NextLine(), "request " + HexText(frame));
    EXPECT_EQ(fake.NextLine().substr(0, 4), id == 5 ? "clos" : "sent");
    if (answer.size() > 6) {
      // AcceptTcpAnswer gets only what follows the six-byte header. The altered transaction number
      // and length are therefore out of its sight, and steps 2 and 4 are expected to give kOk.
      memcpy(transaction.response, answer.data() + 6, answer.size() - 6);
      const ErrorCode accepted =
          AcceptTcpAnswer(&transaction, static_cast<uint32_t>(answer.size() - 6));
      EXPECT_EQ(accepted, id == 3 ? kErrModbusException : kOk);
    }
  }
  close(fd);
}

}  // namespace
