/*
 * Exercises TcpSocket2 over loopback connections, with both ends in the test process. Most tests
 * take a LoopbackPair, wrap its accepted descriptor in a second TcpSocket2 and check the code that
 * an operation returns. Failures are produced for real: a port without a listener, a full accept
 * queue, a peer that has closed, or standard input closed beforehand. Where the kernel needs time
 * to deliver data or a close, the tests poll with WaitUntil, and elapsed times are checked where a
 * wait has to end early or last long enough.
 */
#include "runtime/tcp_socket.h"

#include <fcntl.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <thread>
#include <vector>

#include "runtime/timer.h"
#include "tcp_test_support.h"

namespace {

// A connected loopback pair: `client` connected through Connect, `served`
// taken from the listener with Accept.
struct LoopbackPair {
  // One thread can do both ends: the kernel completes the connect from its queue before Accept is
  // called. If a step fails, served_descriptor stays -1 and Ready reports it.
  LoopbackPair() {
    port = ListenOnLoopback(&listener);
    if (port != 0 && client.Create() == kOk && client.Connect("127.0.0.1", port) == kOk) {
      served_descriptor = listener.Accept();
    }
  }
  // Above 0 rather than at least 0, since descriptor 0 counts as no socket.
  bool Ready() const { return client.IsValid() && served_descriptor > 0; }

  TcpSocket2 listener;
  TcpSocket2 client;
  uint32_t port = 0;
  // A plain number that the pair never closes; the test wraps it in a TcpSocket2, which does.
  int32_t served_descriptor = -1;
};

bool IsCloseOnExec(int32_t descriptor) { return (fcntl(descriptor, F_GETFD) & FD_CLOEXEC) != 0; }

TEST(TcpSocketTest, ConnectedPairCarriesBytesBothWays) {
  LoopbackPair pair;
  ASSERT_TRUE(pair.Ready());
  TcpSocket2 served(pair.served_descriptor);
  EXPECT_TRUE(pair.client.IsConnected());
  EXPECT_TRUE(IsCloseOnExec(pair.client.GetDescriptor()));
  EXPECT_TRUE(IsCloseOnExec(served.GetDescriptor()));
  // Connect leaves the socket blocking again.
  EXPECT_EQ(fcntl(pair.client.GetDescriptor(), F_GETFL) & O_NONBLOCK, 0);

  // More than one 256-byte receive block in each direction.
  std::string request(700, '\0');
  // Steps of 7 pass through all 256 byte values before repeating, zero included, so data handled
  // as text would not survive.
  for (size_t i = 0; i < request.size(); ++i) request[i] = static_cast<char>(i * 7);
  ASSERT_EQ(pair.client.Send(request.data(), request.size()), kOk);
  std::string got(request.size(), '\0');
  // One call has to collect all 700 bytes, however many pieces they arrive in.
  ASSERT_EQ(served.Receive(&got[0], got.size()), kOk);
  EXPECT_EQ(got, request);
  ASSERT_EQ(served.Send("ok", 2), kOk);
  char answer[2];
  ASSERT_EQ(pair.client.Receive(answer, 2), kOk);
  EXPECT_EQ(std::string(answer, 2), "ok");
}

struct ReceiveCase {
  const char* name;
  std::string sent;
  bool peer_closes;
  size_t count;
  ErrorCode expected;
};

// Lets GoogleTest show the case name instead of the raw bytes of the struct.
void PrintTo(const ReceiveCase& c, std::ostream* out) { *out << c.name; }

class TcpReceiveTest : public ::testing::TestWithParam<ReceiveCase> {};

TEST_P(TcpReceiveTest, ResultTellsHowTheWaitEnded) {
  const ReceiveCase& c = GetParam();
  LoopbackPair pair;
  ASSERT_TRUE(pair.Ready());
  TcpSocket2 served(pair.served_descriptor);
  // One second keeps the cases that run into the time-out short.
  ASSERT_EQ(served.SetReceiveTimeout(1), kOk);
  if (!c.sent.empty()) {
    ASSERT_EQ(pair.client.Send(c.sent.data(), c.sent.size()), kOk);
  }
  if (c.peer_closes) pair.client.Close();
  // The extra byte gives the zero-count case a real buffer, as data() of an empty vector may be
  // null.
  std::vector<char> buffer(c.count + 1, '\0');
  EXPECT_EQ(served.Receive(buffer.data(), c.count), c.expected);
  if (c.expected == kOk) {
    EXPECT_EQ(std::string(buffer.data(), c.count), c.sent);
  }
}

// Bytes that arrived do not make a short receive succeed: four of ten and then a close give
// kErrPeerClosed, four and then silence kErrShortReceive. With nothing received, or nothing asked
// for, the result is the time-out code.
INSTANTIATE_TEST_SUITE_P(
    Cases, TcpReceiveTest,
    ::testing::Values(ReceiveCase{"AllArrive", "0123456789", false, 10, kOk},
                      ReceiveCase{"PeerClosesAfterFour", "abcd", true, 10, kErrPeerClosed},
                      ReceiveCase{"TimeOutAfterFour", "abcd", false, 10, kErrShortReceive},
                      ReceiveCase{"TimeOutWithNothing", "", false, 10, kErrReceiveTimeout},
                      ReceiveCase{"CountZero", "", false, 0, kErrReceiveTimeout}),
    [](const ::testing::TestParamInfo<ReceiveCase>& info) { return info.param.name; });

TEST(TcpSocketTest, ConnectFailuresGiveTheirCodes) {
  MainLogCapture log;
  // A bound port that does not listen refuses at once.
  TcpSocket2 bound;
  ASSERT_EQ(bound.Create(), kOk);
  ASSERT_EQ(bound.Bind("127.0.0.1", 0), kOk);
  // The bound socket stays open during the connect, so no other program can start listening on
  // this port.
  const uint32_t closed_port = bound.LocalPort();
  {
    TcpSocket2 client;
    ASSERT_EQ(client.Create(), kOk);
    const ErrorCode result = client.Connect("127.0.0.1", closed_port);
    EXPECT_TRUE(result == kErrConnectFailed || result == kErrConnectRefused) << result;
  }
  {
    // A label longer than 63 characters cannot even be put into a DNS query,
    // so the name fails at once whatever network the machine has.
    const std::string unresolvable = std::string(64, 'x') + ".invalid";
    TcpSocket2 client;
    ASSERT_EQ(client.Create(), kOk);
    EXPECT_EQ(client.Connect(unresolvable.c_str(), 502), kErrConnectFailed);
    EXPECT_TRUE(log.Contains("[ERROR] getaddrinfo failed. ec = "));
    EXPECT_TRUE(log.Contains("Connect to [" + unresolvable + ":502]"));
  }
  TcpSocket2 listener;
  const uint32_t listening_port = ListenOnLoopback(&listener);
  ASSERT_NE(listening_port, 0u);
  struct Case {
    const char* host;
    uint32_t port;
    ErrorCode expected;
  } cases[] = {
      {nullptr, 502, kErrMissingArgument},
      // A port number that would wrap onto the listening port must not reach it.
      {"127.0.0.1", listening_port + 65536, kErrConnectFailed},
  };
  for (const Case& c : cases) {
    TcpSocket2 client;
    ASSERT_EQ(client.Create(), kOk);
    EXPECT_EQ(client.Connect(c.host, c.port), c.expected) << (c.host ? c.host : "null");
  }
}

// A listener whose accept queue is full: the kernel drops further SYNs, so a
// new connect neither succeeds nor fails until it gives up.
struct FullListener {
  FullListener() {
    // With a backlog of 0 Linux still queues one finished connection. The filler takes that place
    // and is never accepted, so the queue stays full as long as this object lives.
    port = ListenOnLoopback(&listener, 0);
    if (port != 0 && filler.Create() == kOk) filler_connected = filler.Connect("127.0.0.1", port);
  }
  TcpSocket2 listener;
  TcpSocket2 filler;
  uint32_t port = 0;
  ErrorCode filler_connected = kErrConnectFailed;
};

TEST(TcpSocketTest, ConnectGivesUpAfterItsTimeOut) {
  FullListener full;
  ASSERT_EQ(full.filler_connected, kOk);
  TcpSocket2 client;
  ASSERT_EQ(client.Create(), kOk);
  client.SetConnectTimeout(1);
  const int64_t start = MonotonicMs();
  EXPECT_EQ(client.Connect("127.0.0.1", full.port), kErrConnectTimeout);
  const int64_t elapsed = MonotonicMs() - start;
  // The lower bound proves that the connect really waited and leaves some room for rounding; the
  // upper one leaves room for a busy machine.
  EXPECT_GE(elapsed, 900);
  EXPECT_LT(elapsed, 3000);
  EXPECT_TRUE(client.IsValid());  // the caller closes it
}

TEST(TcpSocketTest, ConnectEndsEarlyOnStopRequest) {
  FullListener full;
  ASSERT_EQ(full.filler_connected, kOk);
  TcpSocket2 client;
  ASSERT_EQ(client.Create(), kOk);
  // Far longer than the limit checked below, so an early end can only come from the stop request.
  client.SetConnectTimeout(30);
  StopRequest stop{0};
  std::thread stopper([&stop] {
    SleepMs(50);
    stop.store(1);
  });
  const int64_t start = MonotonicMs();
  // EXPECT, not ASSERT: returning here would destroy a thread that is not joined, which ends the
  // whole process.
  EXPECT_EQ(client.Connect("127.0.0.1", full.port, &stop), kErrConnectWait);
  EXPECT_LT(MonotonicMs() - start, 2000);
  stopper.join();
}

TEST(TcpSocketTest, BindChecksTheDottedAddress) {
  TcpSocket2 taken;
  const uint32_t taken_port = ListenOnLoopback(&taken);
  ASSERT_NE(taken_port, 0u);
  struct Case {
    const char* address;
    uint32_t port;
    ErrorCode expected;
  } cases[] = {
      {"0.0.0.0", 0, kOk},
      {"127.0.0.1", 0, kOk},
      {nullptr, 0, kErrMissingArgument},
      {"", 0, kErrBadListenAddress},
      {"256.0.0.1", 0, kErrBadListenAddress},
      {"1.2.3", 0, kErrBadListenAddress},
      {"localhost", 0, kErrBadListenAddress},
      {"127.0.0.1 ", 0, kErrBadListenAddress},
      {"127.0.0.1", 65536, kErrBind},
      {"127.0.0.1", taken_port, kErrBind},
  };
  // A new socket for each case, because a bound one cannot be bound again. Port 65536 cut to 16
  // bits would be 0, which asks for any free port and would succeed, so it has to be refused by
  // range.
  for (const Case& c : cases) {
    TcpSocket2 socket;
    ASSERT_EQ(socket.Create(), kOk);
    EXPECT_EQ(socket.Bind(c.address, c.port), c.expected)
        << (c.address ? c.address : "null") << ":" << c.port;
  }
}

TEST(TcpSocketTest, ListenerOnAllInterfacesAcceptsLoopback) {
  TcpSocket2 listener;
  ASSERT_EQ(listener.Create(), kOk);
  ASSERT_EQ(listener.Bind("0.0.0.0", 0), kOk);
  ASSERT_EQ(listener.Listen(4), kOk);
  TcpSocket2 client;
  ASSERT_EQ(client.Create(), kOk);
  ASSERT_EQ(client.Connect("127.0.0.1", listener.LocalPort()), kOk);
  // Does not block: the connect above has already put a finished connection in the queue.
  TcpSocket2 served(listener.Accept());
  EXPECT_TRUE(served.IsValid());
}

TEST(TcpSocketTest, OperationsWithoutSocketFail) {
  TcpSocket2 none;
  char byte = 0;
  int32_t seconds = 0;
  EXPECT_FALSE(none.IsValid());
  EXPECT_FALSE(none.IsConnected());
  EXPECT_FALSE(none.IsReadable());
  EXPECT_EQ(none.Receive(&byte, 1), kErrNoSocket);
  EXPECT_EQ(none.Send(&byte, 1), kErrNoSocket);
  EXPECT_EQ(none.SetReceiveTimeout(1), kErrSocketOption);
  EXPECT_EQ(none.GetReceiveTimeout(&seconds), kErrGetReceiveTimeout);
  EXPECT_EQ(none.SetReuseAddress(1), kErrSocketOption);
  EXPECT_EQ(none.SetNonBlocking(1), kErrGetSocketFlags);
  EXPECT_EQ(none.Bind("127.0.0.1", 0), kErrBind);
  EXPECT_EQ(none.Listen(1), kErrListen);
  EXPECT_EQ(none.Accept(), -1);
  EXPECT_EQ(none.LocalPort(), 0u);
  // Closing without a socket counts as success, unlike the calls above, so cleanup code need not
  // check first.
  EXPECT_EQ(none.Close(), kOk);
}

TEST(TcpSocketTest, CreateRefusesASecondSocketUntilClosed) {
  TcpSocket2 socket;
  ASSERT_EQ(socket.Create(), kOk);
  const int32_t first = socket.GetDescriptor();
  EXPECT_EQ(socket.Create(), kErrSocketExists);
  // The refused call must leave the open socket in place, or its descriptor would be lost.
  EXPECT_EQ(socket.GetDescriptor(), first);
  EXPECT_EQ(socket.Close(), kOk);
  EXPECT_EQ(socket.GetDescriptor(), -1);
  EXPECT_EQ(socket.Create(), kOk);
}

TEST(TcpSocketTest, ReceiveTimeoutIsReadFromTheSocketWhenUnknown) {
  LoopbackPair pair;
  ASSERT_TRUE(pair.Ready());
  // Set directly on the descriptor before it is wrapped, so the object has not been told the value
  // and has to ask the system.
  struct timeval two_seconds = {2, 0};
  ASSERT_EQ(setsockopt(pair.served_descriptor, SOL_SOCKET, SO_RCVTIMEO, &two_seconds,
                       sizeof(two_seconds)),
            0);
  TcpSocket2 served(pair.served_descriptor);
  int32_t seconds = -1;
  ASSERT_EQ(served.GetReceiveTimeout(&seconds), kOk);
  EXPECT_EQ(seconds, 2);
  ASSERT_EQ(served.SetReceiveTimeout(5), kOk);
  ASSERT_EQ(served.GetReceiveTimeout(&seconds), kOk);
  EXPECT_EQ(seconds, 5);
}

TEST(TcpSocketTest, IsReadableSeesDataAndPeerClose) {
  LoopbackPair pair;
  ASSERT_TRUE(pair.Ready());
  TcpSocket2 served(pair.served_descriptor);
  ASSERT_EQ(served.SetReceiveTimeout(0), kOk);  // only look, do not wait
  EXPECT_FALSE(served.IsReadable());
  ASSERT_EQ(pair.client.Send("x", 1), kOk);
  // Sent bytes may take a moment to arrive even on loopback, and with a zero time-out each look
  // returns at once.
  EXPECT_TRUE(WaitUntil([&] { return served.IsReadable(); }));
  char byte;
  ASSERT_EQ(served.Receive(&byte, 1), kOk);
  pair.client.Close();
  // The end of the connection counts as readable too, so a waiting caller wakes up and learns of
  // the close from Receive.
  EXPECT_TRUE(WaitUntil([&] { return served.IsReadable(); }));
  EXPECT_EQ(served.Receive(&byte, 1), kErrPeerClosed);
}

TEST(TcpSocketTest, SendToAVanishedPeerFailsWithoutSigpipe) {
  LoopbackPair pair;
  ASSERT_TRUE(pair.Ready());
  TcpSocket2 served(pair.served_descriptor);
  pair.client.Close();
  // The first sends may still be taken; once the peer's reset is in, sending
  // fails instead of raising SIGPIPE (which would end this test process).
  const std::string block(1024, 'z');
  ErrorCode result = kOk;
  EXPECT_TRUE(WaitUntil([&] {
    // Keeps the last result, so the check below can tell the send error from other failures.
    result = served.Send(block.data(), block.size());
    return result != kOk;
  }));
  EXPECT_EQ(result, kErrSend);
  // On this broken connection even an empty send reports the error.
  EXPECT_EQ(served.Send(block.data(), 0), kErrSend);
}

TEST(TcpSocketTest, CloseLetsThePeerSeeTheEnd) {
  LoopbackPair pair;
  ASSERT_TRUE(pair.Ready());
  TcpSocket2 served(pair.served_descriptor);
  // Never read by the served side. Closing a TCP socket with bytes still waiting makes Linux send
  // a reset, which the client would see as an error rather than a normal end.
  ASSERT_EQ(pair.client.Send("unread", 6), kOk);
  // Close drops what is still unread rather than resetting the connection.
  EXPECT_EQ(served.Close(), kOk);
  // If the end never arrives, the receive stops after two seconds with another code.
  ASSERT_EQ(pair.client.SetReceiveTimeout(2), kOk);
  char byte;
  EXPECT_EQ(pair.client.Receive(&byte, 1), kErrPeerClosed);
}

// With standard input closed the system hands out descriptor 0, which counts
// as "no socket"; the socket must still come out valid and nothing may stay
// open on 0.
TEST(TcpSocketTest, SocketNumberedZeroIsMovedUp) {
  // Asks for a copy numbered 3 or higher, so that it stays clear of the standard streams.
  const int saved_stdin = fcntl(0, F_DUPFD_CLOEXEC, 3);
  ASSERT_GE(saved_stdin, 0);
  close(0);
  int32_t descriptor = -1;
  bool zero_left_open = false;
  {
    TcpSocket2 socket;
    // EXPECT keeps the test going after a failure, so standard input is put back in any case.
    EXPECT_EQ(socket.Create(), kOk);
    descriptor = socket.GetDescriptor();
    // Looked at while the socket is open, since closing it could hide a descriptor left on 0.
    zero_left_open = fcntl(0, F_GETFD) >= 0;
  }
  // dup2 also clears the close-on-exec flag of the saved copy, so children inherit standard input
  // again. The results are checked after this.
  dup2(saved_stdin, 0);
  close(saved_stdin);
  EXPECT_GT(descriptor, 0);
  EXPECT_FALSE(zero_left_open);
}

}  // namespace
