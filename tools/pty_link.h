// The serial line the RTU peers of the tests (the fake slave, the libmodbus
// slave) serve: a pseudo-terminal pair whose terminal end is reached through
// a symbolic link such as <root>/dev/ttyHS0, the port the master opens. The
// peer talks on the controlling end.
//
// The pair's own descriptor of the terminal end stays open, so the line never
// hangs up while the master closes and reopens the port. Both descriptors are
// close-on-exec; the link and the pair go at destruction. Header only: each
// tool is one source file. One thread uses an instance.
#pragma once

#include <fcntl.h>
#include <pty.h>
#include <termios.h>
#include <unistd.h>

#include <string>

class PtyLink {
 public:
  PtyLink() = default;
  ~PtyLink() {
    if (!link_.empty()) unlink(link_.c_str());
    if (controlling_ >= 0) close(controlling_);
    if (terminal_ >= 0) close(terminal_);
  }
  PtyLink(const PtyLink&) = delete;
  PtyLink& operator=(const PtyLink&) = delete;

  // Opens a raw pair and makes `link` point to its terminal end (replacing
  // what was there). False when either fails (errno tells why).
  bool Create(const std::string& link) {
    char name[256] = {};
    if (openpty(&controlling_, &terminal_, name, nullptr, nullptr) != 0) return false;
    fcntl(controlling_, F_SETFD, FD_CLOEXEC);
    fcntl(terminal_, F_SETFD, FD_CLOEXEC);
    termios line{};
    tcgetattr(terminal_, &line);
    cfmakeraw(&line);
    tcsetattr(terminal_, TCSANOW, &line);
    unlink(link.c_str());
    if (symlink(name, link.c_str()) != 0) return false;
    link_ = link;
    return true;
  }
  int controlling() const { return controlling_; }

 private:
  int controlling_ = -1;
  int terminal_ = -1;
  std::string link_;
};
