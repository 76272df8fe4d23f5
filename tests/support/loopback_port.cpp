/*
 * Finds free loopback ports and connects to them. WaitForLoopbackListener builds on
 * ConnectToLoopback, which repeats TryConnect until it succeeds or time runs out.
 */
#include "support/loopback_port.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include "support/wait.h"

namespace {

struct sockaddr_in LoopbackAddress(uint16_t port) {
  struct sockaddr_in address = {};
  address.sin_family = AF_INET;
  address.sin_port = htons(port);
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  return address;
}

int TryConnect(uint16_t port) {
  const int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return -1;
  const struct sockaddr_in address = LoopbackAddress(port);
  if (connect(fd, reinterpret_cast<const struct sockaddr*>(&address), sizeof(address)) != 0) {
    // Each failed attempt closes its own socket, so retrying does not use up descriptors.
    close(fd);
    return -1;
  }
  return fd;
}

}  // namespace

uint16_t FindFreeLoopbackPort() {
  const int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return 0;
  // Binding to port 0 makes the kernel pick a port; getsockname then writes it into the same
  // address, in network byte order.
  struct sockaddr_in address = LoopbackAddress(0);
  socklen_t length = sizeof(address);
  uint16_t port = 0;
  if (bind(fd, reinterpret_cast<struct sockaddr*>(&address), sizeof(address)) == 0 &&
      getsockname(fd, reinterpret_cast<struct sockaddr*>(&address), &length) == 0) {
    port = ntohs(address.sin_port);
  }
  close(fd);
  return port;
}

int ConnectToLoopback(uint16_t port, int timeout_ms) {
  int fd = -1;
  // The condition stores each attempt's result in fd, so after a timeout fd holds the -1 of the
  // last failure.
  WaitUntil([&] { return (fd = TryConnect(port)) >= 0; }, timeout_ms, 20);
  return fd;
}

bool WaitForLoopbackListener(uint16_t port, int timeout_ms) {
  const int fd = ConnectToLoopback(port, timeout_ms);
  if (fd < 0) return false;
  close(fd);
  return true;
}
