// libmodbus-tcp-server: a Modbus TCP server on libmodbus, the independent
// peer of the TCP master's tests.
//
// Usage: libmodbus-tcp-server [--port P] [--lifetime MS]
//
// Listens on 127.0.0.1:P (0, the default: any free port), prints
// "ready PORT" with the bound port, and serves any number of clients, one
// request at a time, for every unit id. The register map is that of
// tools/libmodbus_peer.h.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <vector>

#include "tools/libmodbus_peer.h"

namespace {

constexpr int kPollStepMs = 100;
constexpr int kBacklog = 8;

struct Options {
  int port = 0;
  int lifetime_ms = kPeerDefaultLifetimeMs;
};

bool ParseOptions(int argc, char** argv, Options* options) {
  for (int i = 1; i + 1 < argc; i += 2) {
    const std::string name = argv[i];
    if (name == "--port") {
      options->port = ParsePeerNumber(argv[i + 1]);
    } else if (name == "--lifetime") {
      options->lifetime_ms = ParsePeerNumber(argv[i + 1]);
    } else {
      return false;
    }
  }
  return argc % 2 == 1 && options->port >= 0 && options->port <= 65535 && options->lifetime_ms >= 0;
}

int BoundPort(int listener) {
  sockaddr_in address{};
  socklen_t size = sizeof(address);
  if (getsockname(listener, reinterpret_cast<sockaddr*>(&address), &size) != 0) return -1;
  return ntohs(address.sin_port);
}

// One request of a client; false when the client is gone.
bool ServeRequest(modbus_t* context, modbus_mapping_t* map, int client) {
  uint8_t request[MODBUS_TCP_MAX_ADU_LENGTH];
  modbus_set_socket(context, client);
  const int length = modbus_receive(context, request);
  if (length < 0) return false;
  if (length > 0) modbus_reply(context, request, length, map);
  return true;
}

void Serve(modbus_t* context, modbus_mapping_t* map, int listener, int64_t end_ms) {
  std::vector<pollfd> entries{{listener, POLLIN, 0}};
  while (!PeerTimeIsUp(end_ms)) {
    for (pollfd& entry : entries) entry.revents = 0;
    if (poll(entries.data(), entries.size(), kPollStepMs) <= 0) continue;
    for (size_t i = entries.size(); i-- > 1;) {
      if (entries[i].revents == 0 || ServeRequest(context, map, entries[i].fd)) continue;
      close(entries[i].fd);
      entries.erase(entries.begin() + static_cast<long>(i));
    }
    if (entries[0].revents != 0) {
      const int client = accept4(listener, nullptr, nullptr, SOCK_CLOEXEC);
      if (client >= 0) entries.push_back({client, POLLIN, 0});
    }
  }
  for (size_t i = 1; i < entries.size(); ++i) close(entries[i].fd);
}

}  // namespace

int main(int argc, char** argv) {
  Options options;
  if (!ParseOptions(argc, argv, &options)) {
    fprintf(stderr, "usage: libmodbus-tcp-server [--port P] [--lifetime MS]\n");
    return 2;
  }
  InstallPeerSignals();
  const int64_t end_ms = MonotonicMs() + options.lifetime_ms;
  modbus_t* context = modbus_new_tcp("127.0.0.1", options.port);
  modbus_mapping_t* map = NewPeerMapping();
  const int listener = context != nullptr ? modbus_tcp_listen(context, kBacklog) : -1;
  if (map == nullptr || listener < 0) {
    fprintf(stderr, "libmodbus-tcp-server: %s\n", modbus_strerror(errno));
    return 1;
  }
  SayReady(std::to_string(BoundPort(listener)));
  Serve(context, map, listener, end_ms);
  close(listener);
  modbus_mapping_free(map);
  modbus_free(context);
  return 0;
}
