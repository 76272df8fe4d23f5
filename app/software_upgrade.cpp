/*
 * Puts the uploaded executable in place and then starts it over the running process. The
 * installation works on a staged copy, and each failing step deletes that copy and returns before
 * the installed file is touched. The upload is deleted only after the rename, so a failed
 * installation can be tried again.
 */
#include "app/software_upgrade.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <string>

#include "runtime/device_path.h"
#include "runtime/file_ops.h"
#include "runtime/logger.h"

namespace {

// Every descriptor of the service is close-on-exec already; this also covers
// any inherited one, so the new image starts with the standard three only.
void CloseDescriptorsAboveStandard() {
  const long highest = sysconf(_SC_OPEN_MAX);
  // The cap bounds the number of system calls when the descriptor limit is very large. Descriptors
  // are marked, not closed, so they stay usable if execv fails and the error has to be logged.
  for (int fd = 3; fd < highest && fd < 65536; ++fd) {
    const int flags = fcntl(fd, F_GETFD);
    if (flags >= 0) fcntl(fd, F_SETFD, flags | FD_CLOEXEC);
  }
}

void RestoreDefaultSignals() {
  // The signal mask and ignored signals survive execv, so without this the new image would start
  // with signals blocked or ignored.
  sigset_t none;
  sigemptyset(&none);
  pthread_sigmask(SIG_SETMASK, &none, nullptr);
  for (int signal_number = 1; signal_number < NSIG; ++signal_number) {
    // The system does not allow the action of these two to be changed.
    if (signal_number == SIGKILL || signal_number == SIGSTOP) continue;
    signal(signal_number, SIG_DFL);
  }
}

}  // namespace

bool UploadedExecutableExists() { return FileExists(MapDevicePath(kUploadedExecutablePath)) != 0; }

bool InstallUploadedExecutable() {
  const std::string upload = MapDevicePath(kUploadedExecutablePath);
  const std::string installed = MapDevicePath(kInstalledExecutablePath);
  if (!UploadedExecutableExists()) return false;
  LogDebug("Upgrade file exists");

  MakeDirectory(installed.substr(0, installed.rfind('/')), 0755);
  const std::string staged = installed + ".new";
  // Removes a copy left behind by an interrupted installation.
  unlink(staged.c_str());
  if (CopyFile(upload, staged) != kOk) {
    LogError("Move new executable file failed. errno = %d", errno);
    unlink(staged.c_str());
    return false;
  }
  LogDebug("Upgrade file copied successfully");
  // The mode is set before the rename, so the installed name never refers to a file that cannot be
  // executed.
  if (chmod(staged.c_str(), 0755) != 0) {
    LogError("Change Permission failed. errno = %d", errno);
    unlink(staged.c_str());
    return false;
  }
  // Both names are in one directory, so the rename swaps the file in one step, and the running
  // process keeps using its old image.
  if (rename(staged.c_str(), installed.c_str()) != 0) {
    LogError("Unlink current executable file failed. errno = %d", errno);
    unlink(staged.c_str());
    return false;
  }
  LogDebug("Current executable file removed successfully");
  unlink(upload.c_str());
  LogDebug("Upgrade file unlink. errno = %d", errno);
  return true;
}

void RunInstalledExecutable() {
  const std::string installed = MapDevicePath(kInstalledExecutablePath);
  LogDebug("Run new file and replace current process");
  CloseDescriptorsAboveStandard();
  RestoreDefaultSignals();
  char* const arguments[] = {const_cast<char*>(installed.c_str()), nullptr};
  execv(installed.c_str(), arguments);
  LogError("Run new file failed. errno = %d", errno);
}
