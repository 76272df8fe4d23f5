/*
 * Runs a real server on loopback and talks to it with TcpSocket2 clients, to check slot limits,
 * retrying, stopping and cleanup. Start returns before the port is open, so the tests first wait
 * for ListenPort to become non-zero. The session functions run on the server's threads and stay
 * blocked in a wait or a receive, which means Stop and the destructor have to wake them. Time
 * limits and descriptor counts show that this happens and that nothing stays open.
 */
#include "runtime/tcp_server.h"

#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <string>
#include <vector>

#include "runtime/timer.h"
#include "tcp_test_support.h"

namespace {

// Written by session threads and read by the test thread, hence atomic.
std::atomic<uint32_t> last_session_thread_id{0};

// Answers every byte with itself, waiting for each the way the Modbus TCP
// sessions do: a long readability wait that only a shut-down socket ends early.
uint32_t EchoSession(uint32_t thread_id, StopRequest* stop_request, TcpSocket2* socket) {
  last_session_thread_id.store(thread_id);
  socket->SetReceiveTimeout(120);
  char byte;
  // A peer that closes also makes the socket readable; the receive then fails and ends the loop.
  while (stop_request->load() != 1 && socket->IsReadable()) {
    if (socket->Receive(&byte, 1) != kOk || socket->Send(&byte, 1) != kOk) break;
  }
  return 0;
}

// Blocks in receiving without any time-out until the connection ends.
uint32_t SinkSession(uint32_t, StopRequest*, TcpSocket2* socket) {
  char byte;
  while (socket->Receive(&byte, 1) == kOk) {
  }
  return 0;
}

std::unique_ptr<TcpSocket2> ConnectTo(uint32_t port) {
  std::unique_ptr<TcpSocket2> client(new TcpSocket2());
  if (client->Create() != kOk || client->Connect("127.0.0.1", port) != kOk) return nullptr;
  // Bounds every later receive, so a silent server fails the test instead of hanging it.
  client->SetReceiveTimeout(3);
  return client;
}

bool Echoes(TcpSocket2* client) {
  char answer = 0;
  return client->Send("e", 1) == kOk && client->Receive(&answer, 1) == kOk && answer == 'e';
}

bool ClosedByServer(TcpSocket2* client) {
  char byte;
  // A time-out gives another code, so a connection that is merely quiet does not count as closed.
  return client->Receive(&byte, 1) == kErrPeerClosed;
}

uint32_t WaitForListenPort(const TcpServer& server) {
  // The result of the wait is dropped: if the port never opens, the caller gets 0.
  WaitUntil([&] { return server.ListenPort() != 0; });
  return server.ListenPort();
}

class TcpServerTest : public ::testing::Test {
 protected:
  MainLogCapture log_;
};

TEST_F(TcpServerTest, FullServerClosesTheNextClientAndReusesAFreedSlot) {
  const int descriptors_before = CountOpenDescriptors();
  {
    TcpServer server;
    // Port 0 lets the system pick a free port, so parallel tests do not collide.
    ASSERT_EQ(server.Start("127.0.0.1", 0, EchoSession, 20), kOk);
    const uint32_t port = WaitForListenPort(server);
    ASSERT_NE(port, 0u);

    std::vector<std::unique_ptr<TcpSocket2>> clients;
    for (int i = 0; i < 20; ++i) {
      clients.push_back(ConnectTo(port));
      // A connect succeeds as soon as the kernel queues it. The echo proves that a session has
      // taken the client, so all 20 slots are in use before the extra one comes.
      ASSERT_TRUE(clients.back() && Echoes(clients.back().get())) << "client " << i;
    }
    EXPECT_NE(last_session_thread_id.load(), 0u);
    std::unique_ptr<TcpSocket2> extra = ConnectTo(port);
    ASSERT_TRUE(extra);
    EXPECT_TRUE(ClosedByServer(extra.get()));
    EXPECT_TRUE(
        log_.Contains("[WARNING] TCP SRV: No more client tasks available. ClientCount = 20"));

    clients[3]->Close();
    // Without this wait the new client could arrive while the old session still holds its slot,
    // and be turned away.
    ASSERT_TRUE(WaitUntil([&] { return server.RunningSessionCount() == 19; }));
    clients[3] = ConnectTo(port);
    ASSERT_TRUE(clients[3]);
    EXPECT_TRUE(Echoes(clients[3].get()));
    // Still 20 after 21 served clients: the newcomer took over the freed slot.
    EXPECT_EQ(server.ClientCount(), 20);

    const int64_t start = MonotonicMs();
    EXPECT_EQ(server.Stop(), kOk);
    // The sessions wait up to 120 seconds for data, so ending within two means Stop woke them.
    EXPECT_LT(MonotonicMs() - start, 2000);
    EXPECT_EQ(server.RunningSessionCount(), 0);
    EXPECT_EQ(server.ListenPort(), 0u);
    EXPECT_TRUE(ClosedByServer(clients[0].get()));
  }
  // Taken after the block, when the server and all clients are destroyed, so a difference is a
  // leak.
  EXPECT_EQ(CountOpenDescriptors(), descriptors_before);
}

TEST_F(TcpServerTest, ClientsThatLeaveAtOnceDoNotKeepSlots) {
  TcpServer server;
  ASSERT_EQ(server.Start("127.0.0.1", 0, EchoSession, 2), kOk);
  const uint32_t port = WaitForListenPort(server);
  ASSERT_NE(port, 0u);
  // Each client is closed at the end of its turn, so five times as many connections as slots come
  // and go.
  for (int i = 0; i < 10; ++i) {
    std::unique_ptr<TcpSocket2> client = ConnectTo(port);
    ASSERT_TRUE(client);
  }
  ASSERT_TRUE(WaitUntil([&] { return server.RunningSessionCount() == 0; }));
  std::unique_ptr<TcpSocket2> first = ConnectTo(port);
  std::unique_ptr<TcpSocket2> second = ConnectTo(port);
  ASSERT_TRUE(first && second);
  EXPECT_TRUE(Echoes(first.get()));
  EXPECT_TRUE(Echoes(second.get()));
  EXPECT_FALSE(log_.Contains("No more client tasks available"));
}

TEST_F(TcpServerTest, BusyPortIsRetriedUntilItIsFree) {
  std::unique_ptr<TcpSocket2> blocker(new TcpSocket2());
  // The blocker holds the port, so the server cannot open it although Start reports success.
  const uint32_t port = ListenOnLoopback(blocker.get());
  ASSERT_NE(port, 0u);
  TcpServer server;
  ASSERT_EQ(server.Start("127.0.0.1", port, EchoSession, 1), kOk);
  const std::string failure = "[ERROR] TCP SRV: Failed to open listen socket 127.0.0.1:" +
                              std::to_string(port) + ". ec = 2614, errno=";
  EXPECT_TRUE(WaitUntil([&] { return log_.Contains(failure); }));
  EXPECT_EQ(server.ListenPort(), 0u);

  // Frees the port; the server has to take it without another Start.
  blocker.reset();
  ASSERT_EQ(WaitForListenPort(server), port);
  std::unique_ptr<TcpSocket2> client = ConnectTo(port);
  ASSERT_TRUE(client);
  EXPECT_TRUE(Echoes(client.get()));
}

TEST_F(TcpServerTest, StartChecksItsArgumentsAndRefusesASecondStart) {
  TcpServer server;
  EXPECT_EQ(server.Stop(), kOk);  // never started
  EXPECT_EQ(server.Start("127.0.0.1", 0, nullptr, 2), kErrMissingArgument);
  EXPECT_EQ(server.Start(nullptr, 0, EchoSession, 2), kErrMissingArgument);
  EXPECT_EQ(server.RunningSessionCount(), 0);

  ASSERT_EQ(server.Start("127.0.0.1", 0, EchoSession, 2), kOk);
  const uint32_t port = WaitForListenPort(server);
  ASSERT_NE(port, 0u);
  std::unique_ptr<TcpSocket2> client = ConnectTo(port);
  ASSERT_TRUE(client && Echoes(client.get()));
  // A second start must leave the running server and its sessions alone.
  EXPECT_EQ(server.Start("127.0.0.1", 0, EchoSession, 5), kErrThreadRunning);
  EXPECT_TRUE(Echoes(client.get()));
  EXPECT_EQ(server.Stop(), kOk);
  EXPECT_EQ(server.Stop(), kOk);
}

TEST_F(TcpServerTest, DestroyingARunningServerEndsBlockedSessions) {
  const int descriptors_before = CountOpenDescriptors();
  std::unique_ptr<TcpServer> server(new TcpServer());
  ASSERT_EQ(server->Start("127.0.0.1", 0, SinkSession, 2), kOk);
  std::unique_ptr<TcpSocket2> client = ConnectTo(WaitForListenPort(*server));
  ASSERT_TRUE(client);
  // The session has to be running first, or the destructor would have no blocked receive to end.
  ASSERT_TRUE(WaitUntil([&] { return server->RunningSessionCount() == 1; }));
  const int64_t start = MonotonicMs();
  server.reset();
  EXPECT_LT(MonotonicMs() - start, 2000);
  EXPECT_TRUE(ClosedByServer(client.get()));
  // Closes the client's own descriptor so that the count covers what the server left behind.
  client.reset();
  EXPECT_EQ(CountOpenDescriptors(), descriptors_before);
}

}  // namespace
