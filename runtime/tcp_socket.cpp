/*
 * Wraps one IPv4 stream descriptor for the client and the listening role. A client calls Create,
 * then Connect, which makes the descriptor non-blocking for the handshake and blocking again
 * before Receive and Send use it. A listener calls Create, Bind, Listen and Accept, and the
 * descriptor returned by Accept belongs to the caller. Shared state is descriptor_ and the cached
 * receive_timeout_. The option setters, Bind and Listen do not test for a socket first; on -1 the
 * system call fails and its error code is returned.
 */
#include "runtime/tcp_socket.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netdb.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>

#include "runtime/descriptor_wait.h"
#include "runtime/logger.h"

namespace {

constexpr size_t kReceiveBlock = 256;
constexpr uint32_t kHighestPort = 65535;
// Keeps seconds * 1000 inside a signed 32-bit millisecond count.
constexpr int32_t kLongestWaitSeconds = 2000000;

// With standard input closed the system may hand out descriptor 0, which this
// class reads as "no socket"; such a descriptor is moved up rather than lost.
int32_t KeepDescriptorAboveZero(int32_t descriptor) {
  // Negative results pass through unchanged, so a failed socket or accept call can be handed in
  // directly.
  if (descriptor != 0) return descriptor;
  // F_DUPFD_CLOEXEC picks the lowest free number from 1 up and keeps close-on-exec, which a plain
  // dup would lose.
  const int moved = fcntl(descriptor, F_DUPFD_CLOEXEC, 1);
  close(descriptor);
  return moved;
}

int32_t WaitMs(int32_t seconds) {
  // Zero and negative seconds give 0. The cap keeps the product in range: 3000000 s is cut to
  // 2000000 s, giving 2000000000 ms, below the 32-bit limit of 2147483647.
  if (seconds <= 0) return 0;
  if (seconds > kLongestWaitSeconds) seconds = kLongestWaitSeconds;
  return seconds * 1000;
}

}  // namespace

TcpSocket2::~TcpSocket2() { Close(); }

ErrorCode TcpSocket2::Create() {
  // Overwriting an open descriptor would leak it, so the caller must Close first.
  if (IsValid()) return kErrSocketExists;
  const int32_t descriptor =
      KeepDescriptorAboveZero(socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0));
  if (descriptor < 0) return kErrSocketCreate;
  descriptor_ = descriptor;
  receive_timeout_ = -1;  // a new socket: read it again when asked
  return kOk;
}

ErrorCode TcpSocket2::Close() {
  if (IsValid()) {
    // On a socket that was never connected shutdown fails, and there is nothing to drain.
    // Otherwise queued input is read out first, because closing with unread data can make the
    // system send a reset that costs the peer data still on its way.
    if (shutdown(descriptor_, SHUT_RDWR) == 0) DrainAndClose();
    else close(descriptor_);
  }
  // Makes a second Close, or the destructor after Close, do nothing.
  descriptor_ = -1;
  return kOk;
}

void TcpSocket2::DrainAndClose() {
  char dropped;
  for (;;) {
    const ssize_t n = recv(descriptor_, &dropped, 1, 0);
    // End of stream (0) and errors other than an interruption, an expired receive time-out among
    // them, end the draining.
    if (n > 0 || (n < 0 && errno == EINTR)) continue;
    break;
  }
  close(descriptor_);
}

bool TcpSocket2::IsConnected() const {
  if (!IsValid()) return false;
  int pending_error = 0;
  socklen_t length = sizeof(pending_error);
  // Reading SO_ERROR also clears it, so a given failure is seen by one call only.
  if (getsockopt(descriptor_, SOL_SOCKET, SO_ERROR, &pending_error, &length) != 0) return false;
  return pending_error == 0;
}

bool TcpSocket2::IsReadable() {
  if (!IsValid()) return false;
  int32_t seconds = 0;
  if (GetReceiveTimeout(&seconds) != kOk) seconds = 0;
  // End of stream counts as readable too, so a true result can be followed by kErrPeerClosed from
  // Receive.
  return WaitForDescriptor(descriptor_, POLLIN, WaitMs(seconds)) == kWaitReady;
}

ErrorCode TcpSocket2::SetReceiveTimeout(int32_t seconds) {
  struct timeval timeout = {};
  timeout.tv_sec = seconds;
  if (setsockopt(descriptor_, SOL_SOCKET, SO_RCVTIMEO, &timeout, sizeof(timeout)) != 0) {
    return kErrSocketOption;
  }
  // Cached only after the system accepted the value, so a failed call leaves the earlier value in
  // place.
  receive_timeout_ = seconds;
  return kOk;
}

ErrorCode TcpSocket2::GetReceiveTimeout(int32_t* seconds) {
  if (receive_timeout_ == -1) {
    struct timeval timeout = {};
    socklen_t length = sizeof(timeout);
    if (getsockopt(descriptor_, SOL_SOCKET, SO_RCVTIMEO, &timeout, &length) != 0) {
      return kErrGetReceiveTimeout;
    }
    // Fractions are dropped: a socket set to 1.5 s is cached as 1.
    receive_timeout_ = static_cast<int32_t>(timeout.tv_sec);
  }
  if (seconds != nullptr) *seconds = receive_timeout_;
  return kOk;
}

// Has to be called before Bind to have an effect there; it lets a restarted listener take its port
// while old connections are still in TIME_WAIT.
ErrorCode TcpSocket2::SetReuseAddress(int32_t on) {
  const int value = on != 0 ? 1 : 0;
  if (setsockopt(descriptor_, SOL_SOCKET, SO_REUSEADDR, &value, sizeof(value)) != 0) {
    return kErrSocketOption;
  }
  return kOk;
}

ErrorCode TcpSocket2::SetNonBlocking(int32_t on) {
  const int flags = fcntl(descriptor_, F_GETFL);
  if (flags < 0) return kErrGetSocketFlags;
  // Changes the one bit and keeps the other status flags as they were read.
  const int wanted = on != 0 ? (flags | O_NONBLOCK) : (flags & ~O_NONBLOCK);
  if (fcntl(descriptor_, F_SETFL, wanted) != 0) return kErrSetSocketFlags;
  return kOk;
}

ErrorCode TcpSocket2::Connect(const char* host, uint32_t port, const StopRequest* stop_request) {
  if (host == nullptr) return kErrMissingArgument;
  LogDebug("Connect to [%s:%d]", host, static_cast<int>(port));
  // The resolver would quietly wrap a port above 65535 onto another one.
  if (port > kHighestPort) return kErrConnectFailed;
  // Room for any 32-bit value: ten digits and the terminator.
  char service[12];
  snprintf(service, sizeof(service), "%u", static_cast<unsigned>(port));
  struct addrinfo hints = {};
  // Must match the AF_INET descriptor made by Create, which cannot connect to an IPv6 address.
  hints.ai_family = AF_INET;
  hints.ai_socktype = SOCK_STREAM;
  struct addrinfo* found = nullptr;
  const int resolved = getaddrinfo(host, service, &hints, &found);
  if (resolved != 0) {
    LogError("getaddrinfo failed. ec = %d. errno = %d", resolved, errno);
    return kErrConnectFailed;
  }
  ErrorCode result = SetNonBlocking(1);
  if (result == kOk) {
    // Only the first address found is tried.
    if (connect(descriptor_, found->ai_addr, found->ai_addrlen) == 0) {
      result = FinishConnect(kOk);
    } else if (errno == EINPROGRESS || errno == EINTR) {
      // An interrupted connect goes on in the background like one in progress.
      result = FinishConnect(WaitForConnection(stop_request));
    } else {
      // Unlike the failures after a wait, an immediate one closes the socket, so Create is needed
      // before another attempt.
      Close();
      result = kErrConnectFailed;
    }
  }
  freeaddrinfo(found);
  return result;
}

ErrorCode TcpSocket2::WaitForConnection(const StopRequest* stop_request) {
  switch (WaitForDescriptor(descriptor_, POLLIN | POLLOUT | POLLPRI, WaitMs(connect_timeout_),
                            stop_request)) {
    case kWaitReady:
      // Readiness only says that the attempt has ended; the pending error tells success from
      // refusal.
      return IsConnected() ? kOk : kErrConnectRefused;
    case kWaitTimedOut:
      return kErrConnectTimeout;
    default:
      return kErrConnectWait;
  }
}

ErrorCode TcpSocket2::FinishConnect(ErrorCode wait_result) {
  // Blocking mode is restored even after a failed wait, since the socket stays open. If that
  // fails, the socket is closed and this code replaces the wait result.
  const ErrorCode blocking = SetNonBlocking(0);
  if (blocking != kOk) {
    Close();
    return blocking;
  }
  return wait_result;
}

ErrorCode TcpSocket2::Bind(const char* address, uint32_t port) {
  if (address == nullptr) return kErrMissingArgument;
  struct sockaddr_in local = {};
  local.sin_family = AF_INET;
  // Host names are not resolved here; inet_pton returns 1 only for a well-formed dotted address.
  if (inet_pton(AF_INET, address, &local.sin_addr) != 1) return kErrBadListenAddress;
  // htons would silently wrap a larger number onto another port.
  if (port > kHighestPort) return kErrBind;
  // The cast loses nothing because of the check above; 65537 would otherwise become port 1.
  local.sin_port = htons(static_cast<uint16_t>(port));
  if (bind(descriptor_, reinterpret_cast<const struct sockaddr*>(&local), sizeof(local)) != 0) {
    return kErrBind;
  }
  return kOk;
}

ErrorCode TcpSocket2::Listen(int32_t backlog) {
  if (listen(descriptor_, backlog) != 0) return kErrListen;
  return kOk;
}

int32_t TcpSocket2::Accept() {
  if (!IsValid()) return -1;
  for (;;) {
    // Close-on-exec is set in the same step, so a program started by another thread cannot inherit
    // the descriptor in between.
    const int descriptor = accept4(descriptor_, nullptr, nullptr, SOCK_CLOEXEC);
    if (descriptor >= 0) return KeepDescriptorAboveZero(descriptor);
    if (errno != EINTR) return -1;
  }
}

uint32_t TcpSocket2::LocalPort() const {
  struct sockaddr_in local = {};
  socklen_t length = sizeof(local);
  if (!IsValid() ||
      getsockname(descriptor_, reinterpret_cast<struct sockaddr*>(&local), &length) != 0) {
    return 0;
  }
  return ntohs(local.sin_port);
}

// The receive time-out applies to each recv call, not to the whole count, so a slow sender can
// stretch the total wait. A count of 600 is asked for as 256, 256 and 88 when each block arrives
// in full.
ErrorCode TcpSocket2::Receive(void* buffer, size_t count) {
  if (!IsValid()) return kErrNoSocket;
  char* out = static_cast<char*>(buffer);
  size_t received = 0;
  while (received < count) {
    const size_t left = count - received;
    const ssize_t n = recv(descriptor_, out + received, left < kReceiveBlock ? left : kReceiveBlock, 0);
    if (n > 0) {
      received += static_cast<size_t>(n);
    } else if (n == 0) {
      // Reported even when some bytes have already been stored in the buffer.
      return kErrPeerClosed;
    } else if (errno != EINTR) {
      break;  // an error, or the receive time-out ended the wait
    }
  }
  if (received == 0) return kErrReceiveTimeout;
  return received == count ? kOk : kErrShortReceive;
}

ErrorCode TcpSocket2::Send(const void* buffer, size_t count) {
  if (!IsValid()) return kErrNoSocket;
  if (count == 0) return kErrSend;
  const char* in = static_cast<const char*>(buffer);
  size_t sent = 0;
  while (sent < count) {
    // One call may take only part: if 600 of 1000 bytes go out, the next call starts at offset 600
    // with 400 left. After a failure the caller does not learn how much was sent.
    const ssize_t n = send(descriptor_, in + sent, count - sent, MSG_NOSIGNAL);
    if (n > 0) {
      sent += static_cast<size_t>(n);
    } else if (n < 0 && errno == EINTR) {
      continue;
    } else {
      return kErrSend;
    }
  }
  return kOk;
}
