// Loopback TCP ports for tests: a free one to hand to the service, and
// connecting to it once the service listens.
//
// Tests never use a fixed port: CTest runs them in parallel, and another test
// or program may hold any given number. FindFreeLoopbackPort asks the kernel
// for an unused port; the small race until the service binds it is accepted.
// Returned descriptors are close-on-exec and owned by the caller. Safe from
// any thread.
#pragma once

#include <cstdint>

// A port on 127.0.0.1 that nothing listened on a moment ago; 0 on failure.
uint16_t FindFreeLoopbackPort();

// A connected socket to 127.0.0.1:port, retried until `timeout_ms` have
// passed (the service may still be starting); -1 when none could be made.
int ConnectToLoopback(uint16_t port, int timeout_ms);

// Whether something accepts connections on 127.0.0.1:port within the limit.
// It opens and at once closes one connection, which the service sees as a
// short session; a test that goes on talking uses ConnectToLoopback instead.
bool WaitForLoopbackListener(uint16_t port, int timeout_ms);
