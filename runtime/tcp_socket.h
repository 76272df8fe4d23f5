// The service's one TCP socket class (IPv4, stream).
//
// Used as a client with a connect time-out (Modbus TCP master, SMTP, MQTT,
// datasnapshot upload) and around connections accepted by TcpServer. The
// object owns its descriptor and closes it on destruction. Descriptor values
// of 0 or below count as "no socket"; the class never keeps descriptor 0 (a
// socket that the system numbers 0, when standard input is closed, is moved
// to a higher number) so an open socket is never mistaken for none.
//
// Every descriptor is close-on-exec. Sending never raises SIGPIPE: a peer that
// has gone away is reported as a send failure. Interrupted calls are resumed.
//
// Thread safety: one object is used by one thread at a time. The exception is
// a socket whose owner must wake it: another thread may call shutdown() on the
// descriptor (TcpServer does this at stop), never close it.
#pragma once

#include <cstddef>
#include <cstdint>

#include "runtime/error_codes.h"
#include "runtime/thread.h"

class TcpSocket2 {
 public:
  TcpSocket2() = default;
  // Takes over an existing descriptor (an accepted connection).
  explicit TcpSocket2(int32_t descriptor) : descriptor_(descriptor) {}
  virtual ~TcpSocket2();
  TcpSocket2(const TcpSocket2&) = delete;
  TcpSocket2& operator=(const TcpSocket2&) = delete;

  // 2602 a socket exists already, 2603 the socket cannot be created.
  ErrorCode Create();
  // Shuts both directions down, drops what still arrives until the peer
  // closes (or an error or the receive time-out ends it), closes. Always 0.
  ErrorCode Close();

  bool IsValid() const { return descriptor_ > 0; }
  // Valid, and the socket's pending error can be read and is 0.
  bool IsConnected() const;
  // Valid, and data arrives within the receive time-out (whole seconds).
  bool IsReadable();

  // Sets SO_RCVTIMEO to whole seconds and stores them (2605).
  ErrorCode SetReceiveTimeout(int32_t seconds);
  // The stored receive time-out; when not yet known it is read from the
  // socket first (2604 when that fails).
  ErrorCode GetReceiveTimeout(int32_t* seconds);
  void SetConnectTimeout(int32_t seconds) { connect_timeout_ = seconds; }
  int32_t GetConnectTimeout() const { return connect_timeout_; }
  ErrorCode SetReuseAddress(int32_t on);  // 2605
  // 2606 the flags cannot be read, 2607 they cannot be set.
  ErrorCode SetNonBlocking(int32_t on);

  // Connects the created socket to a host name or address, waiting at most
  // the connect time-out. A stop request (when given) that becomes 1 ends the
  // wait early with 2610. 915 no host, 2609 not resolved or failed at once,
  // 2610 waiting failed, 2611 time-out, 2612 the connection failed; after
  // 2610-2612 the socket stays open for the caller to close.
  ErrorCode Connect(const char* host, uint32_t port, const StopRequest* stop_request = nullptr);
  // 915 no address, 2613 not a dotted IPv4 address, 2614 bind failed.
  ErrorCode Bind(const char* address, uint32_t port);
  ErrorCode Listen(int32_t backlog);  // 2615
  // The new connection's descriptor (close-on-exec, blocking), or -1.
  int32_t Accept();
  // The local port of a bound socket; 0 when there is none.
  uint32_t LocalPort() const;

  // Exactly `count` bytes: 0; 2616 no socket, 2617 the peer closed,
  // 2618 fewer arrived before an error or the receive time-out, 2623 none
  // arrived (also for a count of 0).
  ErrorCode Receive(void* buffer, size_t count);
  // All `count` bytes: 0; 2616 no socket, 2620 sending failed or count 0.
  ErrorCode Send(const void* buffer, size_t count);

  int32_t GetDescriptor() const { return descriptor_; }

 private:
  ErrorCode FinishConnect(ErrorCode wait_result);
  ErrorCode WaitForConnection(const StopRequest* stop_request);
  void DrainAndClose();

  int32_t descriptor_ = -1;
  int32_t receive_timeout_ = -1;  // seconds; -1 = not yet read from the socket
  int32_t connect_timeout_ = 1;   // seconds
};
