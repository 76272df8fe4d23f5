// fake-modbus-slave: a scripted Modbus slave for the faults a real slave
// rarely shows (bad CRC, wrong slave, exception, bytes trickled one by one,
// silence, a late answer, a wrong transaction id), used by the tests of the
// Modbus RTU and TCP master drivers.
//
// Usage:
//   fake-modbus-slave --rtu LINK [options] [STEP ...]
//   fake-modbus-slave --tcp PORT [options] [STEP ...]
//
//   --rtu LINK      create a pseudo-terminal pair, make LINK a symbolic link
//                   to its terminal end (replacing an existing link) and serve
//                   Modbus RTU on it; the link is removed at exit
//   --tcp PORT      serve Modbus TCP on 127.0.0.1:PORT (0: any free port);
//                   several clients may be connected, served one request at
//                   a time
//   --slave N       answer only requests for slave N, as on a shared bus
//                   (default: answer every slave number)
//   --lifetime MS   exit after MS milliseconds (default 60000), so that a test
//                   that died leaves nothing running
//
// Standard output, one line each, flushed at once:
//   ready LINK | ready PORT      once serving (PORT is the bound port)
//   request HEX                  every request received (TCP: with its header)
//   sent HEX | silent | closed   what the step did with it
// An RTU request with a bad CRC is logged as "bad-crc HEX", one that stalls
// half-way as "dropped HEX"; neither is answered nor uses a step.
//
// Each STEP handles one request, in order; once the steps are used up every
// request is answered normally. A step is a comma-separated list of items:
//   answer          the normal answer (the default when a step names no other)
//   exception=C     an exception answer with code C
//   silent          no answer at all
//   close           TCP: close the connection without answering (RTU: silent)
//   raw=HEX         send exactly these bytes instead (RTU: the whole frame
//                   with whatever CRC is given; TCP: header and body)
// and modifiers of the frame sent:
//   slave=N         slave number / unit id N instead of the request's
//   function=F      function code F instead of the request's
//   badcrc          RTU: the CRC's low byte inverted
//   tid=N           TCP: transaction id N instead of the request's
//   length=N        TCP: length field N instead of the true one
//   late=MS         wait MS milliseconds before sending
//   trickle=MS      send one byte at a time, MS milliseconds apart
// A late or trickled answer holds the whole fake while it is being sent.
// For example: fake-modbus-slave --rtu /tmp/r/dev/ttyHS0 answer badcrc
// exception=2 trickle=30 silent "answer,slave=2,late=500".
//
// The slave's registers: holding register and input register a (protocol
// address) start at the value a; coil and discrete input a start at a % 2.
// Writes (functions 5, 6, 15, 16) change the holding registers and coils and
// get the standard echo. Other functions get exception 1, quantities beyond
// the standard's limits exception 3, addresses beyond 65535 exception 2.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "runtime/checksums.h"
#include "runtime/timer.h"
#include "tags/modbus_frame_length.h"
#include "tags/modbus_protocol.h"
#include "tools/pty_link.h"

namespace {

using Bytes = std::vector<uint8_t>;

constexpr int kPollStepMs = 50;
constexpr int kFrameGapMs = 100;  // a started RTU frame that stalls this long is dropped
constexpr uint32_t kMbapLength = 6;

std::atomic<bool> g_stop{false};

void OnSignal(int) { g_stop.store(true); }

struct Step {
  enum Kind { kAnswer, kException, kSilent, kClose, kRaw } kind = kAnswer;
  uint8_t exception_code = 0;
  Bytes raw;
  int slave = -1;
  int function = -1;
  bool bad_crc = false;
  int transaction_id = -1;
  int length = -1;
  int late_ms = 0;
  int trickle_ms = 0;
};

struct Options {
  std::string rtu_link;
  int tcp_port = -1;
  int only_slave = -1;
  int lifetime_ms = 60000;
  std::vector<Step> steps;
};

std::string Hex(const Bytes& bytes) {
  std::string text;
  char pair[4];
  for (size_t i = 0; i < bytes.size(); ++i) {
    snprintf(pair, sizeof(pair), i == 0 ? "%02X" : " %02X", bytes[i]);
    text += pair;
  }
  return text;
}

bool ParseHex(const std::string& text, Bytes* bytes) {
  std::string digits;
  for (char c : text) {
    if (c != ' ' && c != ':') digits += c;
  }
  if (digits.size() % 2 != 0) return false;
  for (size_t i = 0; i < digits.size(); i += 2) {
    char* end = nullptr;
    const std::string pair = digits.substr(i, 2);
    bytes->push_back(static_cast<uint8_t>(strtoul(pair.c_str(), &end, 16)));
    if (*end != '\0') return false;
  }
  return true;
}

bool ParseNumber(const std::string& text, int* value) {
  char* end = nullptr;
  const long number = strtol(text.c_str(), &end, 0);
  if (text.empty() || *end != '\0' || number < 0 || number > 0x7FFFFFFF) return false;
  *value = static_cast<int>(number);
  return true;
}

// Items without a value.
bool ParseFlag(const std::string& name, Step* step) {
  if (name == "answer") {
    step->kind = Step::kAnswer;
  } else if (name == "silent") {
    step->kind = Step::kSilent;
  } else if (name == "close") {
    step->kind = Step::kClose;
  } else if (name == "badcrc") {
    step->bad_crc = true;
  } else {
    return false;
  }
  return true;
}

bool ParseItem(const std::string& item, Step* step) {
  const size_t equals = item.find('=');
  if (equals == std::string::npos) return ParseFlag(item, step);
  const std::string name = item.substr(0, equals);
  const std::string value = item.substr(equals + 1);
  if (name == "raw") {
    step->kind = Step::kRaw;
    return ParseHex(value, &step->raw) && !step->raw.empty();
  }
  int number = 0;
  if (!ParseNumber(value, &number)) return false;
  if (name == "exception") {
    step->kind = Step::kException;
    step->exception_code = static_cast<uint8_t>(number);
  } else if (name == "slave") {
    step->slave = number;
  } else if (name == "function") {
    step->function = number;
  } else if (name == "tid") {
    step->transaction_id = number;
  } else if (name == "length") {
    step->length = number;
  } else if (name == "late") {
    step->late_ms = number;
  } else if (name == "trickle") {
    step->trickle_ms = number;
  } else {
    return false;
  }
  return true;
}

bool ParseStep(const std::string& text, Step* step) {
  size_t start = 0;
  while (start <= text.size()) {
    const size_t comma = text.find(',', start);
    const std::string item =
        text.substr(start, comma == std::string::npos ? std::string::npos : comma - start);
    if (!ParseItem(item, step)) return false;
    if (comma == std::string::npos) break;
    start = comma + 1;
  }
  return true;
}

bool ParseOptions(int argc, char** argv, Options* options) {
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    const bool has_value = i + 1 < argc;
    if (arg == "--rtu" && has_value) {
      options->rtu_link = argv[++i];
    } else if (arg == "--tcp" && has_value) {
      if (!ParseNumber(argv[++i], &options->tcp_port)) return false;
    } else if (arg == "--slave" && has_value) {
      if (!ParseNumber(argv[++i], &options->only_slave)) return false;
    } else if (arg == "--lifetime" && has_value) {
      if (!ParseNumber(argv[++i], &options->lifetime_ms)) return false;
    } else {
      Step step;
      if (!ParseStep(arg, &step)) {
        fprintf(stderr, "fake-modbus-slave: bad step '%s'\n", arg.c_str());
        return false;
      }
      options->steps.push_back(step);
    }
  }
  return options->rtu_link.empty() != (options->tcp_port < 0);
}

// The slave's registers and coils, by protocol address.
class RegisterBank {
 public:
  RegisterBank() : registers_(65536), coils_(65536) {
    for (uint32_t a = 0; a < 65536; ++a) {
      registers_[a] = static_cast<uint16_t>(a);
      coils_[a] = static_cast<uint8_t>(a % 2);
    }
  }

  // The answer PDU (function and data) to a request PDU.
  Bytes Answer(const Bytes& pdu) {
    if (pdu.empty()) return Exception(0, kModbusIllegalFunction);
    const uint8_t function = pdu[0];
    if (pdu.size() < 5) return Exception(function, kModbusIllegalFunction);
    const uint32_t address = Word(pdu, 1);
    const uint32_t quantity = Word(pdu, 3);
    switch (function) {
      case kModbusReadCoils:
      case kModbusReadDiscreteInputs:
        return ReadBits(function, address, quantity);
      case kModbusReadHoldingRegisters:
      case kModbusReadInputRegisters:
        return ReadRegisters(function, address, quantity);
      case kModbusWriteSingleCoil:
        coils_[address] = quantity == kModbusCoilOn ? 1 : 0;
        return Bytes(pdu.begin(), pdu.begin() + 5);
      case kModbusWriteSingleRegister:
        registers_[address] = static_cast<uint16_t>(quantity);
        return Bytes(pdu.begin(), pdu.begin() + 5);
      case kModbusWriteMultipleCoils:
      case kModbusWriteMultipleRegisters:
        return WriteMultiple(pdu, address, quantity);
      default:
        return Exception(function, kModbusIllegalFunction);
    }
  }

  static Bytes Exception(uint8_t function, uint8_t code) {
    return {static_cast<uint8_t>(function | kModbusExceptionBit), code};
  }

 private:
  static uint32_t Word(const Bytes& bytes, size_t at) {
    return static_cast<uint32_t>(bytes[at]) << 8 | bytes[at + 1];
  }

  Bytes ReadBits(uint8_t function, uint32_t address, uint32_t quantity) const {
    if (quantity < 1 || quantity > kModbusMaxReadBits) {
      return Exception(function, kModbusIllegalDataValue);
    }
    if (address + quantity > 65536) return Exception(function, kModbusIllegalDataAddress);
    Bytes answer{function, static_cast<uint8_t>((quantity + 7) / 8)};
    answer.resize(2 + answer[1], 0);
    for (uint32_t i = 0; i < quantity; ++i) {
      if (coils_[address + i] != 0) answer[2 + i / 8] |= static_cast<uint8_t>(1u << (i % 8));
    }
    return answer;
  }

  Bytes ReadRegisters(uint8_t function, uint32_t address, uint32_t quantity) const {
    if (quantity < 1 || quantity > kModbusMaxReadRegisters) {
      return Exception(function, kModbusIllegalDataValue);
    }
    if (address + quantity > 65536) return Exception(function, kModbusIllegalDataAddress);
    Bytes answer{function, static_cast<uint8_t>(2 * quantity)};
    for (uint32_t i = 0; i < quantity; ++i) {
      answer.push_back(static_cast<uint8_t>(registers_[address + i] >> 8));
      answer.push_back(static_cast<uint8_t>(registers_[address + i]));
    }
    return answer;
  }

  Bytes WriteMultiple(const Bytes& pdu, uint32_t address, uint32_t quantity) {
    const uint8_t function = pdu[0];
    const bool coils = function == kModbusWriteMultipleCoils;
    const uint32_t limit = coils ? kModbusMaxWriteBits : kModbusMaxWriteRegisters;
    const uint32_t data_bytes = coils ? (quantity + 7) / 8 : 2 * quantity;
    if (quantity < 1 || quantity > limit || pdu.size() < 6 + data_bytes || pdu[5] != data_bytes) {
      return Exception(function, kModbusIllegalDataValue);
    }
    if (address + quantity > 65536) return Exception(function, kModbusIllegalDataAddress);
    for (uint32_t i = 0; i < quantity; ++i) {
      if (coils) {
        coils_[address + i] = (pdu[6 + i / 8] >> (i % 8)) & 1;
      } else {
        registers_[address + i] = static_cast<uint16_t>(Word(pdu, 6 + 2 * i));
      }
    }
    return Bytes(pdu.begin(), pdu.begin() + 5);
  }

  std::vector<uint16_t> registers_;
  std::vector<uint8_t> coils_;
};

void Say(const char* what, const std::string& text) {
  printf("%s%s%s\n", what, text.empty() ? "" : " ", text.c_str());
  fflush(stdout);
}

bool TimeIsUp(int64_t end_ms) { return g_stop.load() || MonotonicMs() >= end_ms; }

// Sends a frame whole or byte by byte; a vanished peer is only reported.
void SendFrame(int fd, const Bytes& frame, int trickle_ms) {
  const size_t piece = trickle_ms > 0 ? 1 : frame.size();
  for (size_t at = 0; at < frame.size(); at += piece) {
    if (at > 0) SleepMs(trickle_ms);
    ssize_t sent;
    do {
      sent = send(fd, frame.data() + at, piece, MSG_NOSIGNAL);
      if (sent < 0 && errno == ENOTSOCK) sent = write(fd, frame.data() + at, piece);
    } while (sent < 0 && errno == EINTR);
    if (sent < 0) {
      fprintf(stderr, "fake-modbus-slave: send failed: %s\n", strerror(errno));
      return;
    }
  }
}

class Script {
 public:
  explicit Script(const std::vector<Step>& steps) : steps_(steps) {}
  Step Next() { return next_ < steps_.size() ? steps_[next_++] : Step(); }

 private:
  std::vector<Step> steps_;
  size_t next_ = 0;
};

// The answer PDU for a step, before framing.
Bytes AnswerPdu(const Step& step, const Bytes& request_pdu, RegisterBank* bank) {
  Bytes pdu =
      step.kind == Step::kException
          ? RegisterBank::Exception(request_pdu.empty() ? 0 : request_pdu[0], step.exception_code)
          : bank->Answer(request_pdu);
  if (step.function >= 0) pdu[0] = static_cast<uint8_t>(step.function);
  return pdu;
}

// Carries out a step for a request; false when the connection is to be closed.
bool Perform(const Step& step, int fd, const Bytes& frame) {
  if (step.kind == Step::kSilent) {
    Say("silent", "");
    return true;
  }
  if (step.kind == Step::kClose) {
    Say("closed", "");
    return false;
  }
  SleepMs(step.late_ms);
  SendFrame(fd, frame, step.trickle_ms);
  Say("sent", Hex(frame));
  return true;
}

// ---- RTU over a pseudo-terminal ----

int32_t KnownRequestLength(const Bytes& frame) {
  return RtuRequestLength(frame.data(), static_cast<uint32_t>(frame.size()));
}

// Reads one request frame; false at the end of the fake's lifetime or when
// the line failed. A frame whose function does not tell its length ends when
// the line falls silent; a frame that stalls before its length is dropped.
bool ReadRtuRequest(int fd, int64_t end_ms, Bytes* frame) {
  frame->clear();
  uint8_t buffer[512];
  while (!TimeIsUp(end_ms)) {
    pollfd entry{fd, POLLIN, 0};
    const int ready = poll(&entry, 1, frame->empty() ? kPollStepMs : kFrameGapMs);
    if (ready < 0 && errno == EINTR) continue;
    if (ready <= 0) {
      if (!frame->empty() && KnownRequestLength(*frame) < 0) return true;
      if (!frame->empty()) Say("dropped", Hex(*frame));
      frame->clear();
      continue;
    }
    const int32_t known = KnownRequestLength(*frame);
    const size_t wanted = known > 0 ? static_cast<size_t>(known) - frame->size() : 1;
    const ssize_t got = read(fd, buffer, wanted < sizeof(buffer) ? wanted : sizeof(buffer));
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) return false;
    frame->insert(frame->end(), buffer, buffer + got);
    const int32_t length = KnownRequestLength(*frame);
    if (length > 0 && frame->size() >= static_cast<size_t>(length)) return true;
  }
  return false;
}

bool HasValidCrc(const Bytes& frame) {
  if (frame.size() < 4) return false;
  const uint16_t crc = ModbusCrc16(frame.data(), frame.size() - 2);
  return frame[frame.size() - 2] == (crc & 0xFF) && frame[frame.size() - 1] == (crc >> 8);
}

Bytes RtuAnswer(const Step& step, const Bytes& request, RegisterBank* bank) {
  if (step.kind == Step::kRaw) return step.raw;
  const Bytes request_pdu(request.begin() + 1, request.end() - 2);
  Bytes frame{static_cast<uint8_t>(step.slave >= 0 ? step.slave : request[0])};
  const Bytes pdu = AnswerPdu(step, request_pdu, bank);
  frame.insert(frame.end(), pdu.begin(), pdu.end());
  const uint16_t crc = ModbusCrc16(frame.data(), frame.size());
  frame.push_back(static_cast<uint8_t>((crc & 0xFF) ^ (step.bad_crc ? 0xFF : 0)));
  frame.push_back(static_cast<uint8_t>(crc >> 8));
  return frame;
}

int ServeRtu(const Options& options, int64_t end_ms) {
  PtyLink link;
  if (!link.Create(options.rtu_link)) {
    fprintf(stderr, "fake-modbus-slave: cannot link %s: %s\n", options.rtu_link.c_str(),
            strerror(errno));
    return 1;
  }
  Say("ready", options.rtu_link);
  RegisterBank bank;
  Script script(options.steps);
  Bytes request;
  while (ReadRtuRequest(link.controlling(), end_ms, &request)) {
    if (!HasValidCrc(request) || request.size() < 4) {
      Say("bad-crc", Hex(request));
      continue;
    }
    Say("request", Hex(request));
    if (options.only_slave >= 0 && request[0] != options.only_slave) {
      Say("silent", "");
      continue;
    }
    Step step = script.Next();
    if (step.kind == Step::kClose) step.kind = Step::kSilent;  // a line cannot be closed
    Perform(step, link.controlling(), RtuAnswer(step, request, &bank));
  }
  return 0;
}

// ---- Modbus TCP on loopback ----

int Listen(int port, int* bound_port) {
  const int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return -1;
  const int on = 1;
  setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &on, sizeof(on));
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  address.sin_port = htons(static_cast<uint16_t>(port));
  socklen_t size = sizeof(address);
  if (bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof(address)) != 0 || listen(fd, 8) != 0 ||
      getsockname(fd, reinterpret_cast<sockaddr*>(&address), &size) != 0) {
    close(fd);
    return -1;
  }
  *bound_port = ntohs(address.sin_port);
  return fd;
}

// Reads exactly count bytes; false on end of stream, error or the end of time.
bool ReadExactly(int fd, size_t count, int64_t end_ms, Bytes* bytes) {
  uint8_t buffer[512];
  while (count > 0 && !TimeIsUp(end_ms)) {
    pollfd entry{fd, POLLIN, 0};
    const int ready = poll(&entry, 1, kPollStepMs);
    if (ready < 0 && errno == EINTR) continue;
    if (ready <= 0) continue;
    const ssize_t got = read(fd, buffer, count < sizeof(buffer) ? count : sizeof(buffer));
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) return false;
    bytes->insert(bytes->end(), buffer, buffer + got);
    count -= static_cast<size_t>(got);
  }
  return count == 0;
}

Bytes TcpAnswer(const Step& step, const Bytes& request, RegisterBank* bank) {
  if (step.kind == Step::kRaw) return step.raw;
  const Bytes request_pdu(request.begin() + kMbapLength + 1, request.end());
  const Bytes pdu = AnswerPdu(step, request_pdu, bank);
  const int id = step.transaction_id >= 0 ? step.transaction_id : request[0] << 8 | request[1];
  const int length = step.length >= 0 ? step.length : static_cast<int>(pdu.size() + 1);
  Bytes frame{static_cast<uint8_t>(id >> 8),
              static_cast<uint8_t>(id),
              0,
              0,
              static_cast<uint8_t>(length >> 8),
              static_cast<uint8_t>(length),
              static_cast<uint8_t>(step.slave >= 0 ? step.slave : request[kMbapLength])};
  frame.insert(frame.end(), pdu.begin(), pdu.end());
  return frame;
}

// Serves one request of a connection; false when the connection is over.
bool ServeTcpRequest(int fd, const Options& options, int64_t end_ms, Script* script,
                     RegisterBank* bank) {
  Bytes request;
  if (!ReadExactly(fd, kMbapLength, end_ms, &request)) return false;
  const size_t length = static_cast<size_t>(request[4]) << 8 | request[5];
  if (length < 2 || !ReadExactly(fd, length, end_ms, &request)) return false;
  Say("request", Hex(request));
  if (options.only_slave >= 0 && request[kMbapLength] != options.only_slave) {
    Say("silent", "");
    return true;
  }
  const Step step = script->Next();
  return Perform(step, fd, TcpAnswer(step, request, bank));
}

int ServeTcp(const Options& options, int64_t end_ms) {
  int port = 0;
  const int listener = Listen(options.tcp_port, &port);
  if (listener < 0) {
    fprintf(stderr, "fake-modbus-slave: cannot listen: %s\n", strerror(errno));
    return 1;
  }
  Say("ready", std::to_string(port));
  RegisterBank bank;
  Script script(options.steps);
  std::vector<pollfd> entries{{listener, POLLIN, 0}};
  while (!TimeIsUp(end_ms)) {
    for (pollfd& entry : entries) entry.revents = 0;
    if (poll(entries.data(), entries.size(), kPollStepMs) <= 0) continue;
    for (size_t i = entries.size(); i-- > 1;) {
      if (entries[i].revents == 0) continue;
      if (!ServeTcpRequest(entries[i].fd, options, end_ms, &script, &bank)) {
        close(entries[i].fd);
        entries.erase(entries.begin() + static_cast<long>(i));
      }
    }
    if (entries[0].revents != 0) {
      const int client = accept4(listener, nullptr, nullptr, SOCK_CLOEXEC);
      if (client >= 0) entries.push_back({client, POLLIN, 0});
    }
  }
  for (const pollfd& entry : entries) close(entry.fd);
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  Options options;
  if (!ParseOptions(argc, argv, &options)) {
    fprintf(stderr,
            "usage: fake-modbus-slave (--rtu LINK | --tcp PORT) [--slave N] [--lifetime MS] "
            "[STEP ...]\n");
    return 2;
  }
  struct sigaction action {};
  action.sa_handler = OnSignal;
  sigaction(SIGTERM, &action, nullptr);
  sigaction(SIGINT, &action, nullptr);
  signal(SIGPIPE, SIG_IGN);
  const int64_t end_ms = MonotonicMs() + options.lifetime_ms;
  return options.rtu_link.empty() ? ServeTcp(options, end_ms) : ServeRtu(options, end_ms);
}
