// Reading and writing a descriptor with a deadline (pseudo-terminals, sockets).
//
// A test that plays the peer of the service must never hang when the service
// stays silent: every read here waits at most its time limit and returns the
// bytes that did arrive, so an assertion on them fails with the evidence
// instead of the test being killed by CTest. The descriptor stays owned by the
// caller. Reads use poll(), so a blocking descriptor is fine.
#pragma once

#include <cstddef>
#include <string>

// Reads until `count` bytes have arrived, the peer closes, or `timeout_ms`
// have passed; returns what arrived (possibly less than `count`).
std::string ReadWithDeadline(int fd, size_t count, int timeout_ms);

// Reads one burst, as a serial peer sends a frame: waits up to
// `first_byte_timeout_ms` for the first byte, then goes on until nothing has
// arrived for `gap_ms`. Returns "" when nothing came at all.
std::string ReadBurst(int fd, int first_byte_timeout_ms, int gap_ms);

// Writes all of `bytes` (retrying short writes and EINTR).
bool WriteAllBytes(int fd, const std::string& bytes);
