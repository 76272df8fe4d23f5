// Modbus TCP sessions on a TcpServer on loopback, spoken to over raw
// sockets so that every byte on the wire is the test's.
#include "modbus_slave/modbus_tcp_session.h"

#include <gtest/gtest.h>

#include <memory>
#include <random>
#include <string>
#include <vector>

#include "app/device_config.h"
#include "app/statistics.h"
#include "modbus_slave/local_request.h"
#include "modbus_slave/modbus_request.h"
#include "runtime/tcp_server.h"
#include "runtime/timer.h"
#include "support/active_root_test.h"
#include "support/hex_bytes.h"
#include "support/modbus_slave_frames.h"
#include "support/modbus_tcp_test_client.h"
#include "support/wait.h"

namespace {

// Handed to the server as its session limit. The capacity test fills this many slots and expects
// one more connection to be closed, so its name has to follow this number.
constexpr int32_t kSlotCount = 20;

using Client = ModbusTcpTestClient;
constexpr int kReplyLimitMs = ModbusTcpTestClient::kReplyLimitMs;

// Fits the session function to the handler signature with its last argument, the idle limit, set
// to 1. The idle test expects a close no sooner than 1000 ms, so the unit is seconds.
uint32_t ShortIdleSession(uint32_t thread_id, StopRequest* stop_request, TcpSocket2* socket) {
  return ServeModbusTcpSession(thread_id, stop_request, socket, 1);
}

// The device is slave 1 with the bridge off, so requests to 1 are answered by the device itself
// and a request to another slave is refused instead of going to a serial bus.
class ModbusTcpSessionTest : public ActiveRootTest {
 protected:
  void SetUp() override {
    ActiveRootTest::SetUp();
    GetDeviceConfig().UpdateDeviceInfo([](DeviceInfo* info) {
      info->rtu_address = 1;
      info->bridge = 0;
    });
  }
  void TearDown() override {
    // Stop comes before the count is read, because open sessions would still be counted. The
    // statistics are process-wide, so a session left over here would spoil the counts of the next
    // test. One test has already stopped the server by now, so a second Stop has to be harmless.
    server_.Stop();
    EXPECT_EQ(GetStatistics().tcp_sessions.load(), 0u);
    ActiveRootTest::TearDown();
  }
  // Port 0 lets the system pick a free port, and ListenPort stays 0 until it is known, hence the
  // wait. A failed ASSERT leaves just this helper, which is why callers wrap it in
  // ASSERT_NO_FATAL_FAILURE.
  void StartServer(TcpSessionHandler handler = ModbusTcpSessionHandler) {
    ASSERT_EQ(server_.Start("127.0.0.1", 0, handler, kSlotCount), kOk);
    ASSERT_TRUE(WaitUntil([&] { return server_.ListenPort() != 0; }, kReplyLimitMs));
  }
  uint16_t Port() const { return static_cast<uint16_t>(server_.ListenPort()); }
  // Sessions end on the server's side some time after the client closes, so the count is polled.
  // It must equal the given number; a lower one does not satisfy the wait.
  bool SessionsDropTo(uint32_t count) {
    return WaitUntil([&] { return GetStatistics().tcp_sessions.load() == count; }, kReplyLimitMs);
  }

  TcpServer server_;
};

TEST_F(ModbusTcpSessionTest, AnswersWithTheRequestsTransactionAndProtocolZero) {
  ASSERT_NO_FATAL_FAILURE(StartServer());
  Client client(Port());
  ASSERT_TRUE(client.connected());
  // The header's length field counts the slave byte and what follows it: 01 03 02 00 09 is five
  // bytes, hence 00 05. There is no CRC on TCP.
  EXPECT_EQ(client.Exchange(0x0001, "01 03 00 00 00 01"), "00 01 00 00 00 05 01 03 02 00 09");
  EXPECT_EQ(client.Exchange(0xBEEF, "01 03 00 00 00 03"), "BE EF 00 00 00 03 01 83 02");
  // The third argument puts ABCD in the protocol field; the reply still carries 00 00 there, while
  // the transaction 12 34 is echoed.
  ASSERT_TRUE(client.Send(MbapRequest(0x1234, "01 03 00 00 00 01", 0xABCD)));
  EXPECT_EQ(client.Reply(), "12 34 00 00 00 05 01 03 02 00 09");
  EXPECT_TRUE(LogHas("TCPP: Started new TCP session. ThreadId = "));
  EXPECT_TRUE(LogHas("TCPP: Failed to process Modbus request for HOST. ec = 1906"));
}

TEST_F(ModbusTcpSessionTest, AnEmptyHeaderGetsNoReplyAndTheSessionGoesOn) {
  ASSERT_NO_FATAL_FAILURE(StartServer());
  Client client(Port());
  // A length of zero leaves not even a slave byte to answer. The next exchange on the same
  // connection shows that exactly these six bytes were consumed and the stream is still in step.
  ASSERT_TRUE(client.Send(HexBytes("00 07 00 00 00 00")));
  EXPECT_EQ(client.Reply(200), "");
  EXPECT_EQ(client.Exchange(8, "01 03 00 00 00 01"), "00 08 00 00 00 05 01 03 02 00 09");
}

TEST_F(ModbusTcpSessionTest, OtherSlavesWithoutBridgeGetException2) {
  ASSERT_NO_FATAL_FAILURE(StartServer());
  Client client(Port());
  // Slave 7 is not the configured address 1. The reply keeps the 07, sets the high bit of function
  // 03 to give 83, and adds exception code 02.
  EXPECT_EQ(client.Exchange(3, "07 03 00 00 00 01"), "00 03 00 00 00 03 07 83 02");
  EXPECT_TRUE(LogHas("[ERROR] TCPP: Request to incorrect RTU #7"));
}

TEST_F(ModbusTcpSessionTest, SessionEndsWithoutReply) {
  const std::vector<std::vector<uint8_t>> enders = {
      MbapRequest(1, "01 07"),  // a function the device does not serve
      MbapRequest(1, "01 2B 0E 01 00"),
      HexBytes("00 01 00 00 00 01 01"),  // a length without a function
      HexBytes("00 01 00 00 14 FB"),     // 5115 bytes: beyond the buffer
      HexBytes("00 01 00 00 FF FF"),
  };
  ASSERT_NO_FATAL_FAILURE(StartServer());
  // The server closes the connection after each of these frames, so each one needs a new client.
  // The trace names the frame that failed.
  for (const std::vector<uint8_t>& request : enders) {
    SCOPED_TRACE(HexText(request));
    Client client(Port());
    ASSERT_TRUE(client.Send(request));
    EXPECT_TRUE(client.ClosedByServer(kReplyLimitMs));
  }
  EXPECT_TRUE(LogHas("TCPP: Failed to parse Modbus TCP request. ec = 1903"));
}

TEST_F(ModbusTcpSessionTest, TheLongestRequestIsServed) {
  ASSERT_NO_FATAL_FAILURE(StartServer());
  Client client(Port());
  // Two hex digits make one byte, so this is 5110 zero bytes. The count 13 F6 in the body is also
  // 5110 and has to change together with it.
  const std::string command(2 * 5110, '0');
  const std::string body = "01 14 13 F6 " + command;  // 4 + 5110 = 5114 bytes
  EXPECT_EQ(client.Exchange(5, body), "00 05 00 00 00 04 01 14 00 00");
}

TEST_F(ModbusTcpSessionTest, TwentyClientsAreServedAndTheTwentyFirstIsClosedAtOnce) {
  ASSERT_NO_FATAL_FAILURE(StartServer());
  std::vector<std::unique_ptr<Client>> clients;
  for (int i = 0; i < kSlotCount; ++i) {
    clients.emplace_back(new Client(Port()));
    // The reply after its transaction id.
    EXPECT_EQ(clients.back()->Exchange(static_cast<uint16_t>(i), "01 03 00 00 00 01").substr(6),
              "00 00 00 05 01 03 02 00 09")
        << i;
  }
  // Each client has had a reply by now, so its session is surely running and the count can be read
  // without waiting.
  EXPECT_EQ(GetStatistics().tcp_sessions.load(), static_cast<uint32_t>(kSlotCount));
  Client extra(Port());
  // The refused client still connects at the TCP level; the refusal shows as a close by the
  // server, not as a failed connect.
  ASSERT_TRUE(extra.connected());
  EXPECT_TRUE(extra.ClosedByServer(kReplyLimitMs));
  for (const auto& client : clients) {
    EXPECT_EQ(client->Exchange(9, "01 03 00 00 00 01"), "00 09 00 00 00 05 01 03 02 00 09");
  }
  clients.pop_back();
  // The slot is free only once the server has noticed the close. Connecting before the count falls
  // to 19 could meet a server that is still full.
  ASSERT_TRUE(SessionsDropTo(kSlotCount - 1));
  Client next(Port());
  EXPECT_EQ(next.Exchange(10, "01 03 00 00 00 01"), "00 0A 00 00 00 05 01 03 02 00 09");
}

TEST_F(ModbusTcpSessionTest, AQuietClientIsDisconnectedAfterTheIdleLimit) {
  ASSERT_NO_FATAL_FAILURE(StartServer(ShortIdleSession));
  Client client(Port());
  // The session starts counting after its reply, so never before this.
  const int64_t before_request = MonotonicMs();
  EXPECT_EQ(client.Exchange(1, "01 03 00 00 00 01"), "00 01 00 00 00 05 01 03 02 00 09");
  // The wait has to be longer than the one second idle limit, or this would fail before the server
  // closes.
  EXPECT_TRUE(client.ClosedByServer(kReplyLimitMs));
  EXPECT_GE(MonotonicMs() - before_request, 1000) << "closed before the idle limit";
  EXPECT_TRUE(LogHas("TCPP: Socket is not readable."));
}

// Covers both places where a session can wait for its client: one between requests, the other
// inside a request whose length promises 6 bytes while 2 have come.
TEST_F(ModbusTcpSessionTest, StopEndsSessionsWaitingForTheirClients) {
  ASSERT_NO_FATAL_FAILURE(StartServer());
  Client idle(Port());
  Client half(Port());
  EXPECT_EQ(idle.Exchange(1, "01 03 00 00 00 01"), "00 01 00 00 00 05 01 03 02 00 09");
  ASSERT_TRUE(half.Send(HexBytes("00 02 00 00 00 06 01 03")));  // body cut short
  // The half-sent request gets no reply that would prove its session has started, so the count is
  // awaited before Stop is timed.
  ASSERT_TRUE(WaitUntil([] { return GetStatistics().tcp_sessions.load() == 2; }, kReplyLimitMs));
  const int64_t start = MonotonicMs();
  EXPECT_EQ(server_.Stop(), kOk);
  EXPECT_LT(MonotonicMs() - start, 1000);
  // Read without waiting: Stop may return only after the sessions have ended.
  EXPECT_EQ(GetStatistics().tcp_sessions.load(), 0u);
  EXPECT_TRUE(idle.ClosedByServer(kReplyLimitMs));
  EXPECT_TRUE(half.ClosedByServer(kReplyLimitMs));
  EXPECT_TRUE(LogHas("TCPP: TCP session stopped. ThreadId = "));
}

// Malformed input of every kind a network can bring (MalformedMbapFrame),
// bounded and seeded so that a failure repeats. Between the malformed frames
// a correct request on a connection of its own must still be answered.
TEST_F(ModbusTcpSessionTest, MalformedFramesLeaveTheServerAnswering) {
  ASSERT_NO_FATAL_FAILURE(StartServer());
  std::mt19937 random(20240611);
  Client steady(Port());
  for (int i = 0; i < 150; ++i) {
    {
      // The inner scope closes this connection before the count is checked.
      Client noisy(Port());
      ASSERT_TRUE(noisy.connected());
      // The result is ignored, since the server may close the connection before the whole frame is
      // sent.
      noisy.Send(MalformedMbapFrame(&random));
    }
    // One session, that of the steady client, may remain. Sessions left behind by bad frames would
    // otherwise pile up until the slots ran out.
    ASSERT_TRUE(SessionsDropTo(1)) << "iteration " << i;
    ASSERT_EQ(steady.Exchange(static_cast<uint16_t>(i), "01 03 00 00 00 01").substr(6),
              "00 00 00 05 01 03 02 00 09")
        << "iteration " << i;
  }
}

// The same kinds of input straight into the processing functions, many
// more of them.
class ModbusSlaveProcessingTest : public ActiveRootTest {};

TEST_F(ModbusSlaveProcessingTest, MalformedFramesAreRefusedWithinTheRecord) {
  std::mt19937 random(77);
  std::uniform_int_distribution<int> byte(0, 255);
  // One record serves all the rounds, so each parse starts with whatever the previous frame left
  // in it.
  std::unique_ptr<ModbusTransaction> record(new ModbusTransaction);
  for (int i = 0; i < 20000; ++i) {
    // Lengths run from 0 to 262: up to 255 from the first draw and up to 7 from the second.
    std::vector<uint8_t> frame(static_cast<size_t>(byte(random) + byte(random) % 8));
    for (uint8_t& b : frame) b = static_cast<uint8_t>(byte(random));
    if (frame.size() > 1) frame[0] = 1;
    // Random function codes would mostly be refused at once, so half of the frames get a known
    // one: i = 4 gives 3 + 13 = 16, a multiple write, and i = 2 gives 3, a register read. Odd
    // rounds keep the random byte.
    if (frame.size() > 6 && i % 2 == 0) frame[1] = static_cast<uint8_t>(3 + 13 * (i % 4 == 0));
    if (ParseModbusRequest(frame.data(), static_cast<uint32_t>(frame.size()), record.get()) !=
        kOk) {
      continue;
    }
    ProcessLocalRequest(record.get());
    // The shortest reply is an exception: slave, function, code and two CRC bytes.
    ASSERT_GE(record->responseLength, 5u);
    ASSERT_LE(record->responseLength, kModbusFrameCapacity);
  }
}

}  // namespace
