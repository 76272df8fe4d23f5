// A Modbus TCP client for tests that speaks raw bytes, so that every byte on
// the wire is the test's own: a connection to a loopback port, requests sent
// as given, replies read whole with a deadline.
//
// Every read waits at most its limit, so a silent server fails an assertion
// instead of hanging the test; sending never raises SIGPIPE. The descriptor
// is close-on-exec and closed at destruction. One test thread uses an
// instance at a time.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

class ModbusTcpTestClient {
 public:
  static constexpr int kReplyLimitMs = 3000;

  // Connects to 127.0.0.1:port, retrying up to the reply limit.
  explicit ModbusTcpTestClient(uint16_t port);
  ~ModbusTcpTestClient();
  ModbusTcpTestClient(const ModbusTcpTestClient&) = delete;
  ModbusTcpTestClient& operator=(const ModbusTcpTestClient&) = delete;

  bool connected() const { return fd_ >= 0; }

  bool Send(const std::vector<uint8_t>& bytes) const;
  // One whole reply (the header, then the length it announces) as hex; what
  // arrived when it did not come whole in time.
  std::string Reply(int timeout_ms = kReplyLimitMs) const;
  // Sends a request (unit id and PDU in hex) with its MBAP header; the reply.
  std::string Exchange(uint16_t transaction_id, const std::string& body_hex) const;
  // Whether the server closes the connection within the limit without
  // sending anything first.
  bool ClosedByServer(int timeout_ms) const;

 private:
  int fd_;
};
