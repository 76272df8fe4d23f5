/*
 * Opens a pseudo-terminal pair, puts the terminal end into raw mode and moves the test's bytes
 * through the controlling end. Each descriptor is -1 whenever it is not open, which the close
 * methods and ok() rely on.
 */
#include "support/pty_pair.h"

#include <fcntl.h>
#include <stdlib.h>
#include <termios.h>
#include <unistd.h>

#include "support/fd_io.h"

namespace {

bool MakeRaw(int fd) {
  struct termios mode;
  if (tcgetattr(fd, &mode) != 0) return false;
  cfmakeraw(&mode);
  // CLOCAL makes the line ignore modem control signals and CREAD enables receiving.
  mode.c_cflag |= CLOCAL | CREAD;
  return tcsetattr(fd, TCSANOW, &mode) == 0;
}

}  // namespace

// posix_openpt rather than openpty: it gives both ends close-on-exec as they
// are opened, so no program started meanwhile by another thread inherits them.
PtyPair::PtyPair() {
  const int controlling = posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
  if (controlling < 0) return;
  char name[128];
  // The terminal end can be opened only after it has been granted and unlocked, so this order
  // matters.
  if (grantpt(controlling) != 0 || unlockpt(controlling) != 0 ||
      ptsname_r(controlling, name, sizeof(name)) != 0) {
    close(controlling);
    return;
  }
  const int terminal = open(name, O_RDWR | O_NOCTTY | O_CLOEXEC);
  if (terminal < 0 || !MakeRaw(terminal)) {
    if (terminal >= 0) close(terminal);
    close(controlling);
    return;
  }
  // Members are set only once every step has succeeded, so an earlier return leaves both at -1.
  controlling_fd_ = controlling;
  terminal_fd_ = terminal;
  slave_path_ = name;
}

PtyPair::~PtyPair() {
  CloseTerminalEnd();
  CloseControllingEnd();
}

void PtyPair::CloseControllingEnd() {
  if (controlling_fd_ >= 0) close(controlling_fd_);
  // Resetting to -1 lets the destructor run after an explicit close without closing a reused
  // descriptor number.
  controlling_fd_ = -1;
}

void PtyPair::CloseTerminalEnd() {
  if (terminal_fd_ >= 0) close(terminal_fd_);
  terminal_fd_ = -1;
}

bool PtyPair::Send(const std::string& bytes) const {
  return WriteAllBytes(controlling_fd_, bytes);
}

std::string PtyPair::Receive(size_t count, int timeout_ms) const {
  return ReadWithDeadline(controlling_fd_, count, timeout_ms);
}

std::string PtyPair::ReceiveBurst(int first_byte_timeout_ms, int gap_ms) const {
  return ReadBurst(controlling_fd_, first_byte_timeout_ms, gap_ms);
}
