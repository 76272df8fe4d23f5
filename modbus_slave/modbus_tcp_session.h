// One Modbus TCP client of the device, served on its TcpServer session
// thread: requests are read one after the other (MBAP header, then the body
// its length announces), routed (request_routing.h) and answered, each reply
// written before the next request is read.
//
// A session ends when the client sends nothing for the idle limit (120 s),
// closes, or a read or write fails; when a header announces a length no
// request can have (1, or more than the buffer holds; a length of 0 is
// skipped without a reply); when a request carries a function the device
// does not serve (the connection closes without a reply); or at stop. The
// TcpServer shuts the socket down at stop, which ends a session waiting for
// its client at once. At its end the session gives up the datasnapshot
// registers if it held them.
//
// Each session owns its buffer and its transaction record; the statistics'
// session counter is atomic. The handler is called only by TcpServer (or a
// test) on the session's own thread.
#pragma once

#include <cstdint>

#include "runtime/tcp_socket.h"
#include "runtime/thread.h"

constexpr int32_t kModbusTcpIdleLimitS = 120;

// The session handler given to TcpServer. Always 0.
uint32_t ModbusTcpSessionHandler(uint32_t thread_id, StopRequest* stop_request, TcpSocket2* socket);

// The same session with another idle limit in seconds (tests).
uint32_t ServeModbusTcpSession(uint32_t thread_id, StopRequest* stop_request, TcpSocket2* socket,
                               int32_t idle_limit_s);
