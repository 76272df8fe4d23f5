/*
 * Reads and writes descriptors for tests through one polling step, ReadSome, which the two public
 * readers repeat. ReadWithDeadline shares one time limit among its steps, while ReadBurst starts a
 * new gap limit after each read.
 */
#include "support/fd_io.h"

#include <poll.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>

#include "runtime/timer.h"

namespace {

// Appends what one read returns once the descriptor is readable within
// `wait_ms`. False on timeout, end of file or a read error.
bool ReadSome(int fd, int wait_ms, size_t limit, std::string* out) {
  struct pollfd poll_fd = {fd, POLLIN, 0};
  int ready;
  do {
    // A negative timeout would make poll wait forever, so it becomes 0.
    ready = poll(&poll_fd, 1, wait_ms < 0 ? 0 : wait_ms);
  } while (ready < 0 && errno == EINTR);
  if (ready <= 0) return false;
  char buffer[4096];
  // Never asks for more than the caller still wants, so bytes after the requested count stay in
  // the descriptor for the next read.
  const size_t want = limit < sizeof(buffer) ? limit : sizeof(buffer);
  ssize_t got;
  do {
    got = read(fd, buffer, want);
  } while (got < 0 && errno == EINTR);
  if (got <= 0) return false;
  out->append(buffer, static_cast<size_t>(got));
  return true;
}

}  // namespace

std::string ReadWithDeadline(int fd, size_t count, int timeout_ms) {
  const int64_t deadline = MonotonicMs() + timeout_ms;
  std::string out;
  while (out.size() < count) {
    // Each step gets only the time that remains: with 1000 ms in total and 300 used, the next wait
    // is at most 700.
    const int64_t left = deadline - MonotonicMs();
    if (left <= 0 || !ReadSome(fd, static_cast<int>(left), count - out.size(), &out)) break;
  }
  return out;
}

std::string ReadBurst(int fd, int first_byte_timeout_ms, int gap_ms) {
  std::string out;
  if (!ReadSome(fd, first_byte_timeout_ms, SIZE_MAX, &out)) return out;
  while (ReadSome(fd, gap_ms, SIZE_MAX, &out)) {
  }
  return out;
}

bool WriteAllBytes(int fd, const std::string& bytes) {
  size_t done = 0;
  while (done < bytes.size()) {
    const ssize_t wrote = write(fd, bytes.data() + done, bytes.size() - done);
    if (wrote < 0 && errno == EINTR) continue;
    if (wrote <= 0) return false;
    done += static_cast<size_t>(wrote);
  }
  return true;
}
