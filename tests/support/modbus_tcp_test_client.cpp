/*
 * Speaks Modbus TCP over one loopback socket opened in the constructor. An exchange frames the
 * body, sends it and reads the reply back as hex, with failures showing up in the returned text or
 * bool.
 */
#include "support/modbus_tcp_test_client.h"

#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include "support/fd_io.h"
#include "support/hex_bytes.h"
#include "support/loopback_port.h"
#include "support/modbus_slave_frames.h"

ModbusTcpTestClient::ModbusTcpTestClient(uint16_t port)
    : fd_(ConnectToLoopback(port, kReplyLimitMs)) {}

ModbusTcpTestClient::~ModbusTcpTestClient() {
  if (fd_ >= 0) close(fd_);
}

bool ModbusTcpTestClient::Send(const std::vector<uint8_t>& bytes) const {
  size_t done = 0;
  while (done < bytes.size()) {
    // send may accept only part of the buffer, so the loop resumes after the bytes already taken.
    const ssize_t sent = send(fd_, bytes.data() + done, bytes.size() - done, MSG_NOSIGNAL);
    if (sent <= 0) return false;
    done += static_cast<size_t>(sent);
  }
  return true;
}

std::string ModbusTcpTestClient::Reply(int timeout_ms) const {
  std::string reply = ReadWithDeadline(fd_, 6, timeout_ms);
  if (reply.size() == 6) {
    // Big-endian length: 01 05 asks for 261 more bytes. This second read gets the full timeout
    // again.
    const size_t length = static_cast<uint8_t>(reply[4]) << 8 | static_cast<uint8_t>(reply[5]);
    reply += ReadWithDeadline(fd_, length, timeout_ms);
  }
  return HexText(reinterpret_cast<const uint8_t*>(reply.data()), reply.size());
}

std::string ModbusTcpTestClient::Exchange(uint16_t transaction_id,
                                          const std::string& body_hex) const {
  return Send(MbapRequest(transaction_id, body_hex)) ? Reply() : "send failed";
}

bool ModbusTcpTestClient::ClosedByServer(int timeout_ms) const {
  pollfd entry = {fd_, POLLIN, 0};
  if (poll(&entry, 1, timeout_ms) <= 0) return false;
  char byte;
  // Zero means an orderly close; a waiting byte, which this consumes, or an error gives false.
  return recv(fd_, &byte, 1, 0) == 0;
}
