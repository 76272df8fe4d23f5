/*
 * Serves one TCP client until its session ends: wait for input, read the header, read and parse
 * the body, route the request and send the reply built from the record. One buffer takes all three
 * in turn, which works because the header is decoded into its own field and the request is copied
 * into the record before the buffer is overwritten. Each step returns false to end the session, so
 * closing the socket, giving up the datasnapshot role and counting the session down happen in one
 * place, after the loop.
 */
#include "modbus_slave/modbus_tcp_session.h"

#include <poll.h>

#include <memory>
#include <string>

#include "app/statistics.h"
#include "modbus_slave/mbap_frame.h"
#include "modbus_slave/modbus_request.h"
#include "modbus_slave/request_routing.h"
#include "modbus_slave/vtb_state.h"
#include "runtime/descriptor_wait.h"
#include "runtime/dumps.h"
#include "runtime/logger.h"
#include "runtime/text.h"
#include "tags/modbus_transaction.h"

namespace {

void NoteRemoteRequest(const ModbusTransaction& record, uint32_t /*thread_id*/) {
  // Tested first so that the hex text is not built when debug logging is off.
  if (!MainLog().WouldWrite(Logger::kLevelDebug)) return;
  LogDebug("TCPP: REQUEST %s", FormatHexList(record.request, record.requestLength).c_str());
}

void LogOutcome(const RouteOutcome& outcome, const ModbusTransaction& record, uint32_t thread_id) {
  const int result = static_cast<int>(outcome.result);
  switch (outcome.route) {
    case RequestRoute::kHost:
      if (result != 0) LogDebug("TCPP: Failed to process Modbus request for HOST. ec = %d", result);
      break;
    case RequestRoute::kRemoteRefused:
      LogDebug("TCPP: REMOTE request not forwarded. ec = %d", result);
      break;
    case RequestRoute::kRemoteBusy:
      LogDebug("TCPP: 2nd Client try to request datasnapshot. Access denied for thread Id %d.",
               static_cast<int>(thread_id));
      break;
    case RequestRoute::kRemoteForwarded:
      LogDebug("TCPP: Execute REMOTE Request. ec = %d", result);
      // The line above logs each forwarded result; this second one is for failures other than a
      // Modbus exception.
      if (result != 0 && outcome.result != kErrModbusException) {
        LogDebug("TCPP: Failed to process Modbus request for REMOTE. ec = %d", result);
      }
      break;
    case RequestRoute::kWrongSlave:
      LogError("TCPP: Request to incorrect RTU #%d", static_cast<int>(record.slave));
      break;
  }
}

// What one session owns: the socket it serves, the buffer that takes the
// header, then the body, then the reply, and the transaction record.
class ModbusTcpSession {
 public:
  ModbusTcpSession(uint32_t thread_id, StopRequest* stop_request, TcpSocket2* socket,
                   int32_t idle_limit_s)
      : thread_id_(thread_id),
        stop_request_(stop_request),
        socket_(socket),
        idle_limit_s_(idle_limit_s) {}

  void Run();

 private:
  // One request and its reply; false when the session is to end.
  bool ServeRequest();
  bool WaitForRequest();
  bool ReadBody(uint32_t length);
  bool WriteReply();

  uint32_t thread_id_;
  StopRequest* stop_request_;
  TcpSocket2* socket_;
  int32_t idle_limit_s_;
  MbapHeader header_{};
  // BuildTcpReply requires this capacity. It must also not fall below kMaxMbapBodyLength, 5120 - 6
  // = 5114, because ReadBody receives up to that many bytes here.
  uint8_t buffer_[kTcpReplyCapacity];
  ModbusTransaction record_;
};

void ModbusTcpSession::Run() {
  const unsigned long id = thread_id_;
  LogDebug("TCPP: Started new TCP session. ThreadId = %lu", id);
  // Paired with the fetch_sub below; a return added between them would leave the session counted
  // for good.
  GetStatistics().tcp_sessions.fetch_add(1);
  socket_->SetReceiveTimeout(idle_limit_s_);
  // The stop request is tested between requests and during the wait, so a request already read in
  // full is still routed and answered.
  while (stop_request_->load() != 1 && ServeRequest()) {
  }
  socket_->Close();
  LogDebug("TCPP: Socket Closed. ThreadId = %lu", id);
  GetVtbState().RemoveDatasnapshotUser(thread_id_);
  GetStatistics().tcp_sessions.fetch_sub(1);
  LogDebug("TCPP: TCP session stopped. ThreadId = %lu", id);
}

bool ModbusTcpSession::WaitForRequest() {
  const WaitResult ready =
      WaitForDescriptor(socket_->GetDescriptor(), POLLIN, idle_limit_s_ * 1000, stop_request_);
  // A stop ends the session without a message; an idle client or a failed wait is logged.
  if (ready == kWaitStopped) return false;
  if (ready != kWaitReady) {
    LogDebug("TCPP: Socket is not readable.");
    return false;
  }
  return true;
}

// The length must have passed IsServableMbapLength, since nothing here checks it against the
// buffer. The body overwrites the header bytes.
bool ModbusTcpSession::ReadBody(uint32_t length) {
  const ErrorCode received = socket_->Receive(buffer_, length);
  if (received != kOk) {
    LogDebug("TCPP: Failed to read TCP request body. ec = %d", static_cast<int>(received));
    return false;
  }
  const ErrorCode parsed = ParseModbusRequest(buffer_, length, &record_);
  if (parsed != kOk) {
    LogDebug("TCPP: Failed to parse Modbus TCP request. ec = %d", static_cast<int>(parsed));
    PrintBinaryDump(buffer_, static_cast<int32_t>(length));
    return false;
  }
  return true;
}

bool ModbusTcpSession::WriteReply() {
  uint32_t length = 0;
  // Fails when routing left no usable reply in the record; nothing is sent then and the session
  // ends.
  ErrorCode result = BuildTcpReply(buffer_, &length, header_.transaction_id, record_);
  if (result == kOk) result = socket_->Send(buffer_, length);
  if (result != kOk) {
    LogError("TCPP: Failed to write Modbus TCP reply. ec = %d", static_cast<int>(result));
    return false;
  }
  return true;
}

bool ModbusTcpSession::ServeRequest() {
  if (!WaitForRequest()) return false;
  const ErrorCode received = socket_->Receive(buffer_, kMbapHeaderLength);
  if (received != kOk) {
    LogDebug("TCPP: Failed to read TCP request header. ec = %d", static_cast<int>(received));
    return false;
  }
  ParseMbapHeader(buffer_, &header_);
  // Must come before the length check, which would refuse 0. No body follows, so the next bytes
  // are a new header.
  if (header_.length == 0) return true;
  // The session cannot simply go on here: the unread body would be taken for the next header.
  if (!IsServableMbapLength(header_.length)) {
    LogDebug("TCPP: Wrong TCP request length %d. Session ended.", header_.length);
    return false;
  }
  if (!ReadBody(header_.length)) return false;
  const RouteOutcome outcome = RouteRequest(&record_, thread_id_, NoteRemoteRequest);
  LogOutcome(outcome, record_, thread_id_);
  // Sent whatever the route was, so a refused or wrong-slave request also gets the reply found in
  // its record.
  return WriteReply();
}

}  // namespace

uint32_t ServeModbusTcpSession(uint32_t thread_id, StopRequest* stop_request, TcpSocket2* socket,
                               int32_t idle_limit_s) {
  // Some 16 KiB: kept off the session thread's small stack.
  std::unique_ptr<ModbusTcpSession> session(
      new ModbusTcpSession(thread_id, stop_request, socket, idle_limit_s));
  // Returns after the socket is closed and the session counted down; the session object is freed
  // after that.
  session->Run();
  return 0;
}

uint32_t ModbusTcpSessionHandler(uint32_t thread_id, StopRequest* stop_request,
                                 TcpSocket2* socket) {
  return ServeModbusTcpSession(thread_id, stop_request, socket, kModbusTcpIdleLimitS);
}
