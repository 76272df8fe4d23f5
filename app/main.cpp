// Entry point of ravix-srv.
#include <csignal>
#include <cstdio>
#include <cstring>

#include <atomic>

#include "runtime/logger.h"
#include "runtime/timer.h"

namespace {

std::atomic<int> stop_requested{0};

void OnStopSignal(int) { stop_requested.store(1); }

void PrintUsage() {
  printf(
      "Usage: ravix-srv [d] [s]\n"
      "  d          echo the log to standard output\n"
      "  s          stop the running copy of the service and exit\n"
      "  --help     show this text and exit\n"
      "  --version  show the version and exit\n"
      "Environment: RAVIX_ROOT, when set, is the directory that stands for the\n"
      "board's root file system.\n");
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
    if (strcmp(argv[i], "d") == 0) MainLog().SetConsoleEcho(1);
  }
  MainLog().SetLevel(Logger::kLevelDebug);
  MainLog().SetFileLogging(1);
  LogAlways(" ");
  LogAlways("#######################################################");
  LogAlways("%s. Ver. %s Build 1", "DE30", RAVIX_SOFTWARE_VERSION);
  LogAlways("Build at: %s %s", __DATE__, __TIME__);
  signal(SIGINT, OnStopSignal);
  signal(SIGTERM, OnStopSignal);
  while (stop_requested.load() == 0) SleepMs(1000);
  LogAlways("APP: Application Stopped");
  return 0;
}
