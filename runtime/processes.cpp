/*
 * Answers questions about running processes by listing /proc and reading the files of each
 * numbered entry. FindFirstProcess walks the listing and leaves the test to its caller: a short
 * name for FindProcessByName, the executable and device root for FindServiceProcess. Processes
 * come and go during a scan, so a file that cannot be read counts as no match and not as an error.
 */
#include "runtime/processes.h"

#include <dirent.h>
#include <fcntl.h>
#include <limits.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "runtime/device_path.h"
#include "runtime/error_codes.h"

namespace {

constexpr char kProcDirectory[] = "/proc";

struct ProcessStat {
  std::string name;
  char state = '?';
};

// Process id named by a /proc entry; -1 for entries that are not processes.
pid_t EntryPid(const char* name) {
  // The first character is tested because strtol would also accept leading blanks and signs.
  if (name[0] < '0' || name[0] > '9') return -1;
  char* end = nullptr;
  const long value = strtol(name, &end, 10);
  // Refuses names with a tail, such as "12ab", and checks the range before the cast can cut the
  // number.
  if (*end != '\0' || value <= 0 || value > INT_MAX) return -1;
  return static_cast<pid_t>(value);
}

std::string ProcPath(pid_t pid, const char* leaf) {
  char path[64];
  snprintf(path, sizeof(path), "/proc/%ld/%s", static_cast<long>(pid), leaf);
  return path;
}

// Reads the name and state of "pid (name) state ...". The name may itself hold blanks and
// parentheses, so it runs to the last ")" of the line.
bool ReadProcessStat(pid_t pid, ProcessStat* stat) {
  const int fd = open(ProcPath(pid, "stat").c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return false;
  char text[512];
  ssize_t n;
  do {
    // One byte is held back for the terminator that the string searches below need.
    n = read(fd, text, sizeof(text) - 1);
  } while (n < 0 && errno == EINTR);
  close(fd);
  if (n <= 0) return false;
  text[n] = '\0';
  const char* open_paren = strchr(text, '(');
  const char* close_paren = strrchr(text, ')');
  // For "12 (a) b) S 1" the name is "a) b" and the state S. The tests run left to right, so the
  // state is looked at only after a blank was found, never past the terminator.
  if (open_paren == nullptr || close_paren == nullptr || close_paren < open_paren ||
      close_paren[1] != ' ' || close_paren[2] == '\0') {
    return false;
  }
  stat->name.assign(open_paren + 1, close_paren);
  stat->state = close_paren[2];
  return true;
}

bool HasEnded(char state) { return state == 'Z' || state == 'X' || state == 'x'; }

std::string ExecutablePath(pid_t pid) {
  char path[PATH_MAX];
  // readlink does not terminate its result, so the string is built from the returned length.
  const ssize_t n = readlink(ProcPath(pid, "exe").c_str(), path, sizeof(path) - 1);
  if (n <= 0) return std::string();
  return std::string(path, static_cast<size_t>(n));
}

std::string OwnExecutablePath() { return ExecutablePath(getpid()); }

// The device root a process was started with: its RAVIX_ROOT, normalised as
// DeviceRoot() normalises ours ("" for none).
std::string DeviceRootOf(pid_t pid) {
  FILE* file = fopen(ProcPath(pid, "environ").c_str(), "re");
  if (file == nullptr) return std::string();
  static constexpr char kVariable[] = "RAVIX_ROOT=";
  std::string entry;
  std::string root;
  // Entries end with a zero byte. End of file is handled as one more end, so a last entry without
  // that byte is still examined; when the variable occurs twice, the later one wins.
  for (int c = fgetc(file);; c = fgetc(file)) {
    if (c != EOF && c != '\0') {
      entry.push_back(static_cast<char>(c));
      continue;
    }
    if (entry.compare(0, sizeof(kVariable) - 1, kVariable) == 0) {
      root = entry.substr(sizeof(kVariable) - 1);
    }
    if (c == EOF) break;
    entry.clear();
  }
  fclose(file);
  while (root.size() > 1 && root.back() == '/') root.pop_back();
  // The loop above keeps the first character, so "///" arrives here as "/" and means no root,
  // while "/srv/a/" became "/srv/a".
  if (root == "/") root.clear();
  return root;
}

bool IsLiveProcessOf(pid_t pid, const std::string& executable) {
  ProcessStat stat;
  // An empty path means the executable could not be resolved. Without this test, two unreadable
  // links would compare equal and pass as the same program.
  if (executable.empty() || !ReadProcessStat(pid, &stat) || HasEnded(stat.state)) return false;
  return ExecutablePath(pid) == executable;
}

// The first process in /proc order, other than skipped, that matches; -1 when none.
template <typename Match>
pid_t FindFirstProcess(pid_t skipped, Match matches) {
  DIR* proc = opendir(kProcDirectory);
  if (proc == nullptr) return -1;
  pid_t found = -1;
  // Leaving by break rather than return lets the directory be closed on every path.
  while (const struct dirent* entry = readdir(proc)) {
    const pid_t pid = EntryPid(entry->d_name);
    if (pid >= 0 && pid != skipped && matches(pid)) {
      found = pid;
      break;
    }
  }
  closedir(proc);
  return found;
}

}  // namespace

pid_t FindProcessByName(const char* name, pid_t skipped) {
  if (name == nullptr) return -1;
  return FindFirstProcess(skipped, [name](pid_t pid) {
    ProcessStat stat;
    // A process may end between the listing and the read; it is skipped.
    return ReadProcessStat(pid, &stat) && stat.name == name;
  });
}

int32_t ProcessExists(pid_t pid) {
  DIR* proc = opendir(kProcDirectory);
  if (proc == nullptr) return static_cast<int32_t>(kErrCannotOpenDirectory);
  bool listed = false;
  while (const struct dirent* entry = readdir(proc)) {
    if (EntryPid(entry->d_name) == pid) {
      listed = true;
      break;
    }
  }
  closedir(proc);
  if (!listed) return 0;
  ProcessStat stat;
  // The process may end after it was listed, and a failed read then gives 0. A pid of -1 matches
  // the first entry that is no process, but has no stat file, so it gives 0 too.
  return ReadProcessStat(pid, &stat) && !HasEnded(stat.state) ? 1 : 0;
}

bool RunsOurExecutable(pid_t pid) { return IsLiveProcessOf(pid, OwnExecutablePath()); }

pid_t FindServiceProcess(pid_t skipped) {
  const std::string own = OwnExecutablePath();
  // Our own path is resolved once for the whole scan, and the environment is read only for
  // processes that already run our executable.
  return FindFirstProcess(skipped, [&own](pid_t pid) {
    return IsLiveProcessOf(pid, own) && DeviceRootOf(pid) == DeviceRoot();
  });
}
