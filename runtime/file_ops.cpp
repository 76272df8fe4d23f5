/*
 * Wraps POSIX file calls into operations that report through their return values. Transfers work
 * on raw descriptors and loop over interrupted or partial calls; the copy also folds sync and
 * close failures into its result. Counting and pruning share one listing of regular files, and
 * path creation repeats the single-directory step for each parent.
 */
#include "runtime/file_ops.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <vector>

namespace {

constexpr size_t kCopyBlockSize = 4096;

// The name is bare, without its directory; the time, in whole seconds, decides the pruning order.
struct DirectoryFile {
  std::string name;
  time_t modified;
};

// Repeats a read that a signal interrupted before it delivered data. Zero still means end of file,
// and a short count is passed on as it is.
ssize_t ReadRetrying(int fd, void* buffer, size_t size) {
  ssize_t n;
  do {
    n = read(fd, buffer, size);
  } while (n < 0 && errno == EINTR);
  return n;
}

// Writes all bytes, resuming after short writes and interruptions.
bool WriteAll(int fd, const char* bytes, size_t size) {
  while (size > 0) {
    const ssize_t n = write(fd, bytes, size);
    if (n < 0 && errno == EINTR) continue;
    // Zero for a nonempty request counts as failure, since retrying it might loop forever.
    if (n <= 0) return false;
    bytes += n;
    size -= static_cast<size_t>(n);
  }
  return true;
}

// close() that reports a failure but never retries: the descriptor is gone
// after the first call, whatever it returned.
bool CloseChecked(int fd) { return close(fd) == 0 || errno == EINTR; }

// Keeps close() from overwriting the errno left by an earlier failed call.
void CloseKeepingErrno(int fd) {
  const int saved = errno;
  close(fd);
  errno = saved;
}

// Device and inode number together identify a file, so other spellings, symbolic links and hard
// links all match. A destination that does not exist yet fails stat() and counts as different.
bool IsSameFile(int fd, const std::string& path) {
  struct stat opened;
  struct stat named;
  return fstat(fd, &opened) == 0 && stat(path.c_str(), &named) == 0 &&
         opened.st_dev == named.st_dev && opened.st_ino == named.st_ino;
}

ErrorCode CopyContents(int in, int out) {
  char block[kCopyBlockSize];
  for (;;) {
    const ssize_t n = ReadRetrying(in, block, sizeof(block));
    if (n < 0) return kErrReadFailed;
    if (n == 0) return kOk;
    if (!WriteAll(out, block, static_cast<size_t>(n))) return kErrWriteFailed;
  }
}

bool IsRegularEntry(const std::string& directory, const char* name, struct stat* status) {
  const std::string path = directory + "/" + name;
  // lstat() does not follow links, so a symbolic link to a file is left out; "." and ".." drop out
  // as directories.
  return lstat(path.c_str(), status) == 0 && S_ISREG(status->st_mode);
}

// The regular files of the directory in directory order; false when it cannot be opened.
bool ListRegularFiles(const std::string& directory, std::vector<DirectoryFile>* files) {
  DIR* dir = opendir(directory.c_str());
  if (dir == nullptr) return false;
  while (const struct dirent* entry = readdir(dir)) {
    struct stat status;
    if (IsRegularEntry(directory, entry->d_name, &status)) {
      files->push_back({entry->d_name, status.st_mtime});
    }
  }
  closedir(dir);
  return true;
}

}  // namespace

int FileExists(const std::string& path) {
  struct stat status;
  return stat(path.c_str(), &status) == 0 ? 1 : 0;
}

// Because the file is opened first, one that the process may not read gives 0 even where stat()
// alone would tell its size.
uint32_t FileSize(const std::string& path) {
  const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return 0;
  struct stat status;
  const bool known = fstat(fd, &status) == 0;
  close(fd);
  if (!known || status.st_size < 0) return 0;
  // Saturates instead of wrapping: a file of exactly 4 GiB would otherwise be cast to 0.
  if (static_cast<uint64_t>(status.st_size) > UINT32_MAX) return UINT32_MAX;
  return static_cast<uint32_t>(status.st_size);
}

ErrorCode CopyFile(const std::string& source, const std::string& destination) {
  if (source.empty() || destination.empty()) return kErrMissingArgument;
  const int in = open(source.c_str(), O_RDONLY | O_CLOEXEC);
  if (in < 0) return kErrCannotOpen;
  // Emptying the destination first would destroy a file copied onto itself.
  if (IsSameFile(in, destination)) {
    close(in);
    return kOk;
  }
  const int out = open(destination.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
  if (out < 0) {
    CloseKeepingErrno(in);
    return kErrCannotOpen;
  }
  ErrorCode result = CopyContents(in, out);
  // EINVAL: the destination (a pipe or device) has nothing to sync.
  if (result == kOk && fsync(out) != 0 && errno != EINVAL) result = kErrWriteFailed;
  CloseKeepingErrno(in);
  // The first failure decides the result, so a close error counts only after a good copy and sync.
  // On failure the destination stays behind, emptied or partly written.
  if (!CloseChecked(out) && result == kOk) result = kErrWriteFailed;
  return result;
}

// stat() follows links, so a link to a directory is accepted. The mode matters only for a
// directory created here; an existing one keeps its own.
ErrorCode MakeDirectory(const std::string& path, mode_t mode) {
  struct stat status;
  if (stat(path.c_str(), &status) != 0) {
    if (mkdir(path.c_str(), mode) == 0) return kOk;
    if (errno != EEXIST) return kErrCannotCreateDirectory;
    // Created meanwhile, or a dangling link is in the way: look again.
    if (stat(path.c_str(), &status) != 0) {
      errno = ENOTDIR;
      return kErrNotADirectory;
    }
  }
  if (!S_ISDIR(status.st_mode)) {
    // stat() succeeded and set no error, so errno is filled in by hand.
    errno = ENOTDIR;
    return kErrNotADirectory;
  }
  return kOk;
}

int ReadFirstLine(const std::string& path, char* buffer, size_t size) {
  if (buffer == nullptr || size == 0) return -1;
  FILE* file = fopen(path.c_str(), "re");
  if (file == nullptr) return -1;
  memset(buffer, 0, size);
  // With size 4, the line "1234" arrives as "123". An empty file or a failed read gives an empty
  // string and still returns 0.
  if (size > 1 && fgets(buffer, static_cast<int>(size), file) == nullptr) buffer[0] = '\0';
  fclose(file);
  buffer[size - 1] = '\0';
  return 0;
}

int WriteTextFile(const std::string& path, const std::string& text) {
  const int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
  if (fd < 0) return -1;
  const bool written = WriteAll(fd, text.data(), text.size());
  // A separate statement, so the descriptor is closed even when the write failed.
  const bool closed = CloseChecked(fd);
  return written && closed ? 0 : -1;
}

int32_t CountRegularFiles(const std::string& directory) {
  std::vector<DirectoryFile> files;
  if (!ListRegularFiles(directory, &files)) return -1;
  return static_cast<int32_t>(files.size());
}

int PruneOldestFiles(const std::string& directory, int32_t maximum) {
  std::vector<DirectoryFile> files;
  // A directory that cannot be opened has nothing to trim.
  if (!ListRegularFiles(directory, &files)) return 0;
  // A negative limit would become a huge size_t in the comparison below, and nothing would be
  // deleted.
  if (maximum < 0) maximum = 0;
  if (files.size() <= static_cast<size_t>(maximum)) return 0;
  std::stable_sort(files.begin(), files.end(),
                   [](const DirectoryFile& a, const DirectoryFile& b) {
                     return a.modified < b.modified;
                   });
  // With 12 files and a maximum of 10, the two at the front of the sorted list are unlinked.
  const size_t excess = files.size() - static_cast<size_t>(maximum);
  for (size_t i = 0; i < excess; ++i) unlink((directory + "/" + files[i].name).c_str());
  return 0;
}

ErrorCode MakeDirectoryPath(const std::string& path, mode_t mode) {
  // The search starts at 1 so that a leading slash does not yield an empty parent. "/a/b/c" makes
  // "/a", then "/a/b", and the last step below makes the full path.
  for (size_t slash = path.find('/', 1); slash != std::string::npos;
       slash = path.find('/', slash + 1)) {
    const ErrorCode parent = MakeDirectory(path.substr(0, slash), 0755);
    if (parent != kOk) return parent;
  }
  return MakeDirectory(path, mode);
}
