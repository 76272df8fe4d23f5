/*
 * Runs Modbus TCP requests over connections that stay open between calls, one for each address and
 * port. Execute finds or opens the connection under the mutex, lets it do the exchange, and drops
 * it when the exchange reports that it cannot be kept. Within an exchange the answer's header is
 * checked before its body is read, and the body is then judged against the request. A connection
 * is given up when the next bytes on its stream might not be the start of an answer.
 */
#include "tags/modbus_tcp_driver.h"

#include <strings.h>

#include <cstring>
#include <string>
#include <utility>

#include "runtime/logger.h"
#include "runtime/tcp_socket.h"
#include "runtime/text.h"
#include "tags/modbus_master_access.h"

namespace {

// Transaction id, protocol id and length, two bytes each. The unit id is left out because the
// length field counts it with the body.
constexpr uint32_t kMbapLength = 6;
constexpr uint32_t kExceptionBodyLength = 3;  // unit id, function | 0x80, code

// High byte first, as Modbus TCP sends its header fields: 0x01 0x2C reads as 300.
uint32_t Word(const uint8_t* bytes) { return static_cast<uint32_t>(bytes[0]) << 8 | bytes[1]; }

void PutWord(uint8_t* bytes, uint32_t value) {
  bytes[0] = static_cast<uint8_t>(value >> 8);
  bytes[1] = static_cast<uint8_t>(value);
}

}  // namespace

// One device's connection: the socket, where it goes, and the transaction id
// of its next request. Used under the driver's mutex only.
class ModbusTcpConnection {
 public:
  ModbusTcpConnection(const char* address, int32_t port) : address_(address), port_(port) {}

  bool Matches(const char* address, int32_t port) const {
    // Host names ignore case, so two spellings of one name share a connection. A name and its
    // numeric address do not match and get one each.
    return port == port_ && strcasecmp(address, address_.c_str()) == 0;
  }

  ErrorCode Open(const StopRequest* stop_request) {
    socket_.Close();
    ErrorCode result = socket_.Create();
    if (result != kOk) return result;
    socket_.SetConnectTimeout(kModbusTcpConnectTimeoutSeconds);
    result = socket_.Connect(address_.c_str(), static_cast<uint32_t>(port_), stop_request);
    if (result != kOk) return result;
    // A failure here counts as a failed opening too, since without the time-out a silent device
    // could hold up the caller and the driver's mutex.
    return socket_.SetReceiveTimeout(kModbusTcpReceiveTimeoutSeconds);
  }

  // One request and its answer; *keep tells whether the connection can carry
  // the next request.
  ErrorCode Transact(ModbusTransaction* transaction, bool* keep);

 private:
  ErrorCode SendRequest(const ModbusTransaction& transaction);
  ErrorCode ReceiveHeader(const ModbusTransaction& transaction, uint32_t* body_length);
  ErrorCode Receive(uint8_t* buffer, uint32_t count);
  ErrorCode JudgeAnswer(ModbusTransaction* transaction, uint32_t body_length);
  void LogExchange(const uint8_t* answer, uint32_t length) const;

  TcpSocket2 socket_;
  std::string address_;
  int32_t port_;
  // Wraps from 65535 to 0, which does no harm because an answer is compared only with the request
  // just sent.
  uint16_t transaction_id_ = 1;  // of the next request; rises with each one
  // Kept after sending: ReceiveHeader compares the answer's id with it, and LogExchange prints it.
  uint8_t frame_[kMbapLength + kModbusFrameCapacity] = {};
  uint32_t frame_length_ = 0;
  uint8_t header_[kMbapLength] = {};
};

ErrorCode ModbusTcpConnection::Transact(ModbusTransaction* transaction, bool* keep) {
  *keep = false;
  // The early returns from here on leave *keep false, so any failure before a whole answer has
  // been read costs the connection.
  if (!socket_.IsValid()) return kErrClientNoSocket;
  if (!socket_.IsConnected()) return kErrClientNotConnected;
  ErrorCode result = SendRequest(*transaction);
  if (result != kOk) return result;
  uint32_t body_length = 0;
  result = ReceiveHeader(*transaction, &body_length);
  if (result != kOk) return result;
  // ReceiveHeader has let through only the expected length or 3, so the length field in the answer
  // cannot make this read arbitrarily long.
  result = Receive(transaction->response, body_length);
  if (result != kOk) {
    LogDebug("MB TCP [%s:%d]: Read MB TCP Response Failed. ec = %d", address_.c_str(), port_,
             result);
    return result;
  }
  // The whole frame is off the stream now, so an exception or a wrong slave leaves the connection
  // usable. Only kErrMbapLength, where the length itself is in doubt, gives it up.
  result = JudgeAnswer(transaction, body_length);
  *keep = result != kErrMbapLength;
  return result;
}

ErrorCode ModbusTcpConnection::SendRequest(const ModbusTransaction& transaction) {
  const uint32_t body_length = RequestBodyLength(transaction);
  PutWord(frame_, transaction_id_++);
  // Protocol id 0 stands for Modbus.
  PutWord(frame_ + 2, 0);
  // A register read has unit id, function, address and count, 1 + 1 + 2 + 2 = 6 bytes, so this
  // field holds 6 and the whole frame is 12 bytes long.
  PutWord(frame_ + 4, body_length);
  memcpy(frame_ + kMbapLength, transaction.request, body_length);
  frame_length_ = kMbapLength + body_length;
  const ErrorCode result = socket_.Send(frame_, frame_length_);
  if (result != kOk) {
    LogDebug("MB TCP [%s:%d]: Failed to write Modbus request header. ec = %d", address_.c_str(),
             port_, result);
  }
  return result;
}

// Reads and checks the answer's header; *body_length is its length field.
ErrorCode ModbusTcpConnection::ReceiveHeader(const ModbusTransaction& transaction,
                                             uint32_t* body_length) {
  const ErrorCode result = Receive(header_, kMbapLength);
  if (result != kOk) {
    LogDebug("MB TCP [%s:%d]: Read MB TCP Response Header Failed. ec = %d", address_.c_str(), port_,
             result);
    return result;
  }
  // The id belongs to some other exchange. The body of that answer is still unread, so the
  // connection cannot serve another request.
  if (Word(header_) != Word(frame_)) {
    LogDebug("MB TCP [%s:%d]: Read MB TCP Response Header is bad. Request ID is not valid.",
             address_.c_str(), port_);
    LogExchange(header_, kMbapLength);
    return kErrMbapTransaction;
  }
  *body_length = Word(header_ + 4);
  // Two registers give unit id, function, byte count and four data bytes, so 7 is accepted, and 3
  // for an exception; any other length is refused.
  if (*body_length != ExpectedAnswerBodyLength(transaction) &&
      *body_length != kExceptionBodyLength) {
    LogDebug("MB TCP [%s:%d]: Read MB TCP Response Header is bad. Response length is not correct.",
             address_.c_str(), port_);
    LogExchange(header_, kMbapLength);
    return kErrMbapLength;
  }
  return kOk;
}

ErrorCode ModbusTcpConnection::Receive(uint8_t* buffer, uint32_t count) {
  const ErrorCode result = socket_.Receive(buffer, count);
  // A time-out is ordinary with a silent device, so it is left to the callers' debug messages and
  // not logged as an error.
  if (result != kOk && result != kErrReceiveTimeout) {
    LogError("MB TCP: Read socket error: %d", result);
  }
  return result;
}

ErrorCode ModbusTcpConnection::JudgeAnswer(ModbusTransaction* transaction, uint32_t body_length) {
  // The header check let 3 bytes pass on the chance of an exception. If the body turns out not to
  // be one, the length was wrong after all.
  if (body_length == kExceptionBodyLength && !IsTcpException(*transaction, body_length)) {
    LogDebug("MB TCP [%s:%d]: Read MB TCP Response Header is bad. Response length is not correct.",
             address_.c_str(), port_);
    LogExchange(transaction->response, body_length);
    return kErrMbapLength;
  }
  // Copied before AcceptTcpAnswer, which may change the record, so that the messages below
  // describe the bytes as received.
  const uint8_t unit_id = transaction->response[0];
  const uint8_t function = transaction->response[1];
  const ErrorCode result = AcceptTcpAnswer(transaction, body_length);
  if (result == kErrModbusException) {
    LogDebug("MB TCP [%s:%d]: Exception Detected = %d", address_.c_str(), port_,
             transaction->exceptionCode);
  } else if (result == kErrModbusSlave) {
    LogDebug("MB TCP [%s:%d]: Response is bad. RTU is not correct.", address_.c_str(), port_);
    LogExchange(transaction->response, body_length);
  } else if (result != kOk) {
    // The record's fields are wider than the single bytes on the wire, hence the masks. This test
    // only picks the message; the result stays as AcceptTcpAnswer gave it.
    if (function != (transaction->function & 0xFF) || unit_id != (transaction->slave & 0xFF)) {
      LogDebug("MB TCP [%s:%d]: Response is bad. FUNC is not correct.", address_.c_str(), port_);
    } else {
      LogDebug("MB TCP [%s:%d]: Response is bad. ec = %d", address_.c_str(), port_, result);
    }
    LogExchange(transaction->response, body_length);
  }
  return result;
}

void ModbusTcpConnection::LogExchange(const uint8_t* answer, uint32_t length) const {
  LogDebug("MB TCP [%s:%d]: REQUEST : %s", address_.c_str(), port_,
           FormatHexList(frame_, frame_length_).c_str());
  LogDebug("MB TCP [%s:%d]: RESPONSE: %s", address_.c_str(), port_,
           FormatHexList(answer, length).c_str());
}

ModbusTcpDriver::ModbusTcpDriver() = default;

ModbusTcpDriver::~ModbusTcpDriver() = default;

ErrorCode ModbusTcpDriver::Execute(const char* address, int32_t port,
                                   ModbusTransaction* transaction,
                                   const StopRequest* stop_request) {
  if (!IsRequestBuilt(*transaction) || ExpectedAnswerBodyLength(*transaction) == 0) {
    LogDebug("MBTCP: Request was never built. Nothing sent.");
    return kErrBadArgument;
  }
  // Must come before the lookup, since strcasecmp and the std::string in a new connection do not
  // accept null.
  if (address == nullptr) return kErrMissingArgument;
  // Held through connecting and the whole exchange, so requests to different devices also wait for
  // each other, and a slow device delays them all.
  std::lock_guard<std::mutex> lock(mutex_);
  ModbusTcpConnection* connection = FindConnection(address, port);
  if (connection == nullptr) {
    const ErrorCode connected = Connect(address, port, stop_request, &connection);
    if (connected != kOk) return connected;
  }
  bool keep = false;
  const ErrorCode result = connection->Transact(transaction, &keep);
  // Destroys the connection, so the pointer must not be used after this. The failed request is not
  // repeated; the next call for this device connects again.
  if (!keep) Drop(connection);
  return result;
}

size_t ModbusTcpDriver::ConnectionCount() const {
  // Waits for a request in progress, as Execute holds the same mutex throughout.
  std::lock_guard<std::mutex> lock(mutex_);
  return connections_.size();
}

// The caller must hold the mutex. The pointer stays good when the vector grows, because the vector
// holds owning pointers and not the connections themselves, but it ends with Drop.
ModbusTcpConnection* ModbusTcpDriver::FindConnection(const char* address, int32_t port) {
  for (const std::unique_ptr<ModbusTcpConnection>& connection : connections_) {
    if (connection->Matches(address, port)) return connection.get();
  }
  return nullptr;
}

ErrorCode ModbusTcpDriver::Connect(const char* address, int32_t port,
                                   const StopRequest* stop_request,
                                   ModbusTcpConnection** connection) {
  std::unique_ptr<ModbusTcpConnection> made(new ModbusTcpConnection(address, port));
  const ErrorCode result = made->Open(stop_request);
  // A connection that failed to open never enters the list and is destroyed on return, so the next
  // request tries afresh.
  if (result != kOk) {
    LogDebug("MBTCP: Connect new Modbus TCP Client failed. ec = %d.", result);
    return result;
  }
  *connection = made.get();
  // The raw pointer is taken before this move, which leaves made empty.
  connections_.push_back(std::move(made));
  return kOk;
}

void ModbusTcpDriver::Drop(ModbusTcpConnection* connection) {
  for (size_t i = 0; i < connections_.size(); ++i) {
    if (connections_[i].get() == connection) {
      connections_.erase(connections_.begin() + static_cast<long>(i));
      // Returns at once, because erasing shifts the later entries and a connection is in the list
      // only once.
      return;
    }
  }
}

ModbusTcpDriver& GetModbusTcpDriver() {
  static ModbusTcpDriver driver;
  return driver;
}
