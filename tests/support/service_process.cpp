#include "support/service_process.h"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "support/temp_dir.h"
#include "support/wait.h"

extern char** environ;

namespace {

constexpr char kDefaultPath[] = "/usr/local/bin:/usr/bin:/bin";

std::string VariableName(const std::string& entry) { return entry.substr(0, entry.find('=')); }

// The test's environment with RAVIX_ROOT and PATH set, then the caller's
// entries, each name present once (the C library's getenv takes the first).
std::vector<std::string> ServiceEnvironment(const std::string& device_root,
                                            const ServiceOptions& options) {
  const char* test_path = getenv("PATH");
  std::string path = test_path != nullptr && test_path[0] != '\0' ? test_path : kDefaultPath;
  if (!options.path_prefix.empty()) path = options.path_prefix + ":" + path;
  std::vector<std::string> settings = {"RAVIX_ROOT=" + device_root, "PATH=" + path};
  for (const std::string& entry : options.environment) {
    for (std::string& setting : settings) {
      if (VariableName(setting) == VariableName(entry)) setting.clear();
    }
    settings.push_back(entry);
  }
  std::vector<std::string> environment;
  for (char** entry = environ; *entry != nullptr; ++entry) {
    bool keep = true;
    for (const std::string& setting : settings) {
      keep = keep && VariableName(setting) != VariableName(*entry);
    }
    if (keep) environment.push_back(*entry);
  }
  for (const std::string& setting : settings) {
    if (!setting.empty()) environment.push_back(setting);
  }
  return environment;
}

std::vector<char*> PointerArray(std::vector<std::string>& texts) {
  std::vector<char*> pointers;
  for (std::string& text : texts) pointers.push_back(&text[0]);
  pointers.push_back(nullptr);
  return pointers;
}

std::string BaseName(const std::string& path) { return path.substr(path.rfind('/') + 1); }

// Reads a hexadecimal signal mask line ("SigCgt:\t0000000000004a02") of
// /proc/<pid>/status; false when the line is missing.
bool ReadSignalMask(const std::string& status, const char* field, unsigned long long* mask) {
  const size_t at = status.find(std::string("\n") + field);
  if (at == std::string::npos) return false;
  *mask = strtoull(status.c_str() + at + 1 + strlen(field), nullptr, 16);
  return true;
}

}  // namespace

std::string ProcessExit::Describe() const {
  if (!ended) return "still running";
  if (signal != 0) {
    return "killed by signal " + std::to_string(signal) + " (" + strsignal(signal) + ")";
  }
  return "exit code " + std::to_string(exit_code);
}

const char* BuiltServicePath() { return RAVIX_SRV_PATH; }

ServiceProcess::ServiceProcess(const std::string& device_root) : device_root_(device_root) {}

ServiceProcess::~ServiceProcess() {
  if (pid_ > 0 && !reaped_) EndGroupAndReap();
}

bool ServiceProcess::Start(const ServiceOptions& options) {
  if (pid_ > 0) return false;
  const std::string executable =
      options.executable.empty() ? BuiltServicePath() : options.executable;
  const std::string stem = device_root_ + "/" + BaseName(executable) + "-";
  int run = 1;
  while (access((stem + std::to_string(run) + ".stdout.txt").c_str(), F_OK) == 0) ++run;
  stdout_path_ = stem + std::to_string(run) + ".stdout.txt";
  stderr_path_ = stem + std::to_string(run) + ".stderr.txt";

  std::vector<std::string> arguments = {executable};
  arguments.insert(arguments.end(), options.arguments.begin(), options.arguments.end());
  std::vector<std::string> environment = ServiceEnvironment(device_root_, options);
  std::vector<char*> argv = PointerArray(arguments);
  std::vector<char*> envp = PointerArray(environment);

  posix_spawn_file_actions_t files;
  posix_spawn_file_actions_init(&files);
  posix_spawn_file_actions_addopen(&files, 0, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_addopen(&files, 1, stdout_path_.c_str(), O_WRONLY | O_CREAT | O_TRUNC,
                                   0644);
  posix_spawn_file_actions_addopen(&files, 2, stderr_path_.c_str(), O_WRONLY | O_CREAT | O_TRUNC,
                                   0644);
  posix_spawn_file_actions_addchdir_np(&files, device_root_.c_str());

  // A group of its own so that destruction can end the service together with
  // everything it started; default signal handling and an empty mask as on
  // the board, whatever the test runner has changed.
  posix_spawnattr_t attributes;
  posix_spawnattr_init(&attributes);
  sigset_t all, none;
  sigfillset(&all);
  sigemptyset(&none);
  posix_spawnattr_setflags(&attributes,
                           POSIX_SPAWN_SETPGROUP | POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETSIGMASK);
  posix_spawnattr_setpgroup(&attributes, 0);
  posix_spawnattr_setsigdefault(&attributes, &all);
  posix_spawnattr_setsigmask(&attributes, &none);

  pid_t pid = -1;
  const int failed =
      posix_spawn(&pid, executable.c_str(), &files, &attributes, argv.data(), envp.data());
  posix_spawnattr_destroy(&attributes);
  posix_spawn_file_actions_destroy(&files);
  if (failed != 0) return false;
  pid_ = pid;
  return true;
}

// Looks at the exit without reaping it (WNOWAIT): while the ended program is
// a zombie its process group id cannot be handed to anyone else, so killing
// the rest of the group afterwards cannot hit an unrelated process.
bool ServiceProcess::CheckEnded() {
  if (pid_ <= 0) return false;
  if (reaped_) return true;
  siginfo_t info;
  memset(&info, 0, sizeof(info));
  if (waitid(P_PID, static_cast<id_t>(pid_), &info, WEXITED | WNOHANG | WNOWAIT) != 0) {
    reaped_ = true;  // not our child any more: nothing left to wait for
    exit_.ended = true;
    return true;
  }
  if (info.si_pid != pid_) return false;
  exit_.ended = true;
  if (info.si_code == CLD_EXITED) {
    exit_.exit_code = info.si_status;
  } else {
    exit_.signal = info.si_status;
  }
  EndGroupAndReap();
  return true;
}

void ServiceProcess::EndGroupAndReap() {
  kill(-pid_, SIGKILL);
  while (waitpid(pid_, nullptr, 0) < 0 && errno == EINTR) {
  }
  reaped_ = true;
}

ProcessExit ServiceProcess::WaitForExit(int timeout_ms) {
  WaitUntil([this] { return CheckEnded(); }, timeout_ms, 5);
  return exit_;
}

ProcessExit ServiceProcess::Stop(int signal, int timeout_ms) {
  if (!CheckEnded() && pid_ > 0) kill(pid_, signal);
  return WaitForExit(timeout_ms);
}

bool ServiceProcess::WaitUntilHandlesSignal(int signal, int timeout_ms) const {
  if (pid_ <= 0) return false;
  const std::string status_path = "/proc/" + std::to_string(pid_) + "/status";
  const unsigned long long bit = 1ULL << (signal - 1);
  bool handled = false;
  bool gone = false;
  WaitUntil(
      [&] {
        const std::string status = ReadWholeFile(status_path);
        unsigned long long caught = 0;
        gone = status.find("\nState:\tZ") != std::string::npos ||
               !ReadSignalMask(status, "SigCgt:", &caught);
        // A blocked signal does not count: it is only held back, and the C
        // library blocks every signal for a moment while it creates a thread.
        handled = !gone && (caught & bit) != 0;
        return handled || gone;
      },
      timeout_ms, 5);
  return handled;
}

std::string ServiceProcess::ReadStdout() const { return ReadWholeFile(stdout_path_); }

std::string ServiceProcess::ReadStderr() const { return ReadWholeFile(stderr_path_); }

bool ServiceProcess::WaitForStdout(const std::string& text, int timeout_ms) const {
  return WaitForFileText(stdout_path_, text, timeout_ms);
}

ProcessExit RunToExit(ServiceProcess* process, const ServiceOptions& options, int timeout_ms) {
  if (!process->Start(options)) return ProcessExit();
  return process->WaitForExit(timeout_ms);
}
