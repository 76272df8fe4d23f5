// A pseudo-terminal pair standing for a serial line.
//
// The service opens the terminal end (slave_path(), usually reached through a
// link such as <root>/dev/ttyHS0 made by TestDeviceRoot::LinkDevice) as if it
// were the board's UART; the test plays the device on the other side of the
// wire through the controlling end. The line is raw with no echo, so every
// byte of a binary frame (CR, LF, XON, XOFF, 0x00, 0x7f ...) passes through
// unchanged in both directions.
//
// The pair keeps its own descriptor of the terminal end open until
// CloseTerminalEnd() or destruction, so the service may open and close the
// port as often as it likes without the line hanging up in between. Both
// descriptors are close-on-exec. One test thread uses a pair at a time.
#pragma once

#include <cstddef>
#include <string>

class PtyPair {
 public:
  PtyPair();
  ~PtyPair();
  PtyPair(const PtyPair&) = delete;
  PtyPair& operator=(const PtyPair&) = delete;

  // False when the pair could not be opened (the descriptors are then -1).
  bool ok() const { return controlling_fd_ >= 0; }
  int controlling_fd() const { return controlling_fd_; }
  int terminal_fd() const { return terminal_fd_; }
  // "/dev/pts/N": the path the service opens.
  const std::string& slave_path() const { return slave_path_; }
  void CloseTerminalEnd();
  // Hangs the line up: the terminal end's reads then fail.
  void CloseControllingEnd();

  // The peer's side of the wire: bytes to and from the service.
  bool Send(const std::string& bytes) const;
  std::string Receive(size_t count, int timeout_ms) const;
  std::string ReceiveBurst(int first_byte_timeout_ms, int gap_ms) const;

 private:
  int controlling_fd_ = -1;
  int terminal_fd_ = -1;
  std::string slave_path_;
};
