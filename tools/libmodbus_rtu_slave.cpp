// libmodbus-rtu-slave: a Modbus RTU slave on libmodbus, the independent peer
// of the RTU master's tests and benchmark.
//
// Usage: libmodbus-rtu-slave --link LINK [--slave N] [--lifetime MS]
//
// Creates a pseudo-terminal pair, makes LINK (for example <root>/dev/ttyHS0)
// a symbolic link to its terminal end, and serves slave N (default 1) with
// libmodbus on the controlling end; requests for other slave numbers go
// unanswered, as on a shared bus. (libmodbus then takes the next frame for
// the other slave's answer and drops it; the other slaves of these tests are
// silent, so the context is renewed instead and serves the next request.)
// Prints "ready LINK" once serving; removes the link at exit. The register
// map is that of tools/libmodbus_peer.h.
#include <cerrno>

#include "tools/libmodbus_peer.h"
#include "tools/pty_link.h"

namespace {

constexpr uint32_t kPollStepUs = 100000;  // how often the lifetime is looked at

struct Options {
  std::string link;
  int slave = 1;
  int lifetime_ms = kPeerDefaultLifetimeMs;
};

bool ParseOptions(int argc, char** argv, Options* options) {
  for (int i = 1; i + 1 < argc; i += 2) {
    const std::string name = argv[i];
    if (name == "--link") {
      options->link = argv[i + 1];
    } else if (name == "--slave") {
      options->slave = ParsePeerNumber(argv[i + 1]);
    } else if (name == "--lifetime") {
      options->lifetime_ms = ParsePeerNumber(argv[i + 1]);
    } else {
      return false;
    }
  }
  return argc % 2 == 1 && !options->link.empty() && options->slave >= 0 && options->slave <= 247 &&
         options->lifetime_ms >= 0;
}

modbus_t* NewContext(const Options& options, int line) {
  // The device name is never opened: the context works on the pair's
  // controlling end, handed over as its descriptor.
  modbus_t* context = modbus_new_rtu(options.link.c_str(), 9600, 'N', 8, 1);
  if (context == nullptr) return nullptr;
  modbus_set_socket(context, line);
  modbus_set_slave(context, options.slave);
  modbus_set_indication_timeout(context, 0, kPollStepUs);
  return context;
}

int Serve(const Options& options, int line, modbus_mapping_t* map, int64_t end_ms) {
  modbus_t* context = NewContext(options, line);
  uint8_t request[MODBUS_RTU_MAX_ADU_LENGTH];
  while (context != nullptr && !PeerTimeIsUp(end_ms)) {
    const int length = modbus_receive(context, request);
    if (length > 0) {
      modbus_reply(context, request, length, map);
    } else if (length == 0) {  // for another slave
      modbus_free(context);
      context = NewContext(options, line);
    } else if (errno != ETIMEDOUT && errno != EMBBADCRC && errno != EINTR) {
      fprintf(stderr, "libmodbus-rtu-slave: %s\n", modbus_strerror(errno));
      if (errno == EIO) break;  // the line hung up
    }
  }
  if (context == nullptr) return 1;
  modbus_free(context);
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  Options options;
  if (!ParseOptions(argc, argv, &options)) {
    fprintf(stderr, "usage: libmodbus-rtu-slave --link LINK [--slave N] [--lifetime MS]\n");
    return 2;
  }
  InstallPeerSignals();
  const int64_t end_ms = MonotonicMs() + options.lifetime_ms;
  PtyLink link;
  if (!link.Create(options.link)) {
    fprintf(stderr, "libmodbus-rtu-slave: cannot link %s: %s\n", options.link.c_str(),
            strerror(errno));
    return 1;
  }
  modbus_mapping_t* map = NewPeerMapping();
  if (map == nullptr) {
    fprintf(stderr, "libmodbus-rtu-slave: %s\n", modbus_strerror(errno));
    return 1;
  }
  SayReady(options.link);
  const int result = Serve(options, link.controlling(), map, end_ms);
  modbus_mapping_free(map);
  return result;
}
