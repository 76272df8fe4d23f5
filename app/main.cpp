// Entry point of ravix-srv.
//
//   ravix-srv [d] [s]
//     d  echo the log to standard output
//     s  stop the running copy of the service and exit
#include <unistd.h>

#include <cstdio>
#include <cstring>

#include "app/application.h"
#include "app/service_requests.h"
#include "app/stop_other_instance.h"
#include "runtime/device_path.h"
#include "runtime/file_ops.h"
#include "runtime/instance_lock.h"
#include "runtime/logger.h"
#include "runtime/signals.h"

namespace {

constexpr const char kDeviceName[] = "DE30";
constexpr const char kLogDirectoryBoardPath[] = "/home/root/ravix/logs";

void PrintUsage() {
  printf(
      "Usage: ravix-srv [d] [s]\n"
      "  d          echo the log to standard output\n"
      "  s          stop the running copy of the service and exit\n"
      "  --help     show this text and exit\n"
      "  --version  show the version and exit\n"
      "Environment: RAVIX_ROOT, when set, names the directory that stands for the\n"
      "board's root file system; every board path is resolved below it.\n");
}

// Runs in the signal handler: one atomic store.
void RequestStopFromSignal() { GetServiceRequests().RequestStop(); }

void LogBanner() {
  LogAlways(" ");
  LogAlways("#######################################################");
  LogAlways("%s. Ver. %s Build 1", kDeviceName, RAVIX_SOFTWARE_VERSION);
  LogAlways("Build at: %s %s", __DATE__, __TIME__);
}

}  // namespace

int main(int argc, char** argv) {
  for (int i = 1; i < argc; ++i) {
    if (strcmp(argv[i], "--help") == 0) {
      PrintUsage();
      return 0;
    }
    if (strcmp(argv[i], "--version") == 0) {
      printf("ravix-srv %s\n", RAVIX_SOFTWARE_VERSION);
      return 0;
    }
    if (strcmp(argv[i], "s") == 0) return StopOtherInstance();
    if (strcmp(argv[i], "d") == 0) MainLog().SetConsoleEcho(1);
  }

  // A second copy leaves the running one alone: it writes nothing to the
  // running copy's files and opens none of its ports. A lock that cannot be
  // taken at all (no lock directory) does not keep the board from serving.
  const InstanceLock::Result lock = ServiceInstanceLock().Acquire();
  if (lock == InstanceLock::kHeldByAnotherCopy) {
    fprintf(stderr, "ravix-srv: another copy of the service is running. Exiting ...\n");
    return 1;
  }

  // The very first start of a board has no log directory yet; without it the
  // banner and the start-up would reach only the console.
  MakeDirectoryPath(MapDevicePath(kLogDirectoryBoardPath), 0755);
  MainLog().SetLevel(Logger::kLevelDebug);
  MainLog().SetFileLogging(1);
  LogBanner();
  if (lock != InstanceLock::kAcquired) {
    LogError("APP: Running without the lock file [%s]", kLockFilePath);
  }
  SetStopRequestCallback(RequestStopFromSignal);
  SetupSignals();

  GetApplication().Run();

  StopSignalWatcher();
  DeleteLockFile();
  return 0;
}
