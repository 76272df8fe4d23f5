/*
 * Replaces a file through a synced temporary file and a rename. SaveFileAtomically does the steps
 * in order, and the helpers cover partial writes and the directory sync.
 */
#include "runtime/atomic_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <vector>

namespace {

std::string DirectoryOf(const std::string& path) {
  const size_t slash = path.rfind('/');
  if (slash == std::string::npos) return ".";
  if (slash == 0) return "/";
  return path.substr(0, slash);
}

// write may accept only part of the data, so the loop continues from the count reached. A return
// of 0 counts as failure, since retrying could loop forever.
bool WriteAll(int fd, const std::string& contents) {
  size_t written = 0;
  while (written < contents.size()) {
    const ssize_t n = write(fd, contents.data() + written, contents.size() - written);
    if (n < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    if (n == 0) return false;
    written += static_cast<size_t>(n);
  }
  return true;
}

// Best effort: the new file is already in place, so a failure here is not reported.
void SyncDirectory(const std::string& directory) {
  const int fd = open(directory.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return;
  fsync(fd);
  close(fd);
}

}  // namespace

ErrorCode SaveFileAtomically(const std::string& path, const std::string& contents, mode_t mode) {
  std::string pattern = path + ".tmp.XXXXXX";
  // mkostemp replaces the X characters in place, so it needs a writable, terminated copy.
  std::vector<char> temp_path(pattern.begin(), pattern.end());
  temp_path.push_back('\0');
  const int fd = mkostemp(temp_path.data(), O_CLOEXEC);
  if (fd < 0) return kErrCannotOpen;

  // The sync must come before the rename; otherwise the new name could reach the disk ahead of its
  // contents.
  const bool written = fchmod(fd, mode) == 0 && WriteAll(fd, contents) && fsync(fd) == 0;
  const bool closed = close(fd) == 0;
  if (!written || !closed || rename(temp_path.data(), path.c_str()) != 0) {
    // unlink may change errno, and the caller should see the reason for the failed save.
    const int saved_errno = errno;
    unlink(temp_path.data());
    errno = saved_errno;
    return kErrWriteFailed;
  }
  SyncDirectory(DirectoryOf(path));
  return kOk;
}
