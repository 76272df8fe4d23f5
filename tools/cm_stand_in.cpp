// Stand-in for the modem's `cm` tool, for tests and the demo.
//
// Installed at "/mnt/legato/system/bin/cm" below a device root, it answers
// "info fsn" with a serial number and accepts "data connect", "data
// disconnect" and "data apn <APN>". Beside itself (its own path plus a
// suffix) it keeps:
//   <path>.calls   every call appended as one line: the monotonic time in
//                  milliseconds, then the arguments separated by blanks;
//   <path>.status  optional: the exit status of every accepted call (a number);
//   <path>.fsn     optional: the serial number "info fsn" prints
//                  (default "DE30-000042").
// Anything else is refused with a usage line and status 1 (also logged).
#include <fcntl.h>
#include <unistd.h>

#include <cinttypes>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <string>

namespace {

constexpr char kDefaultSerialNumber[] = "DE30-000042";

std::string OwnPath(const char* argv0) {
  if (strchr(argv0, '/') != nullptr) return argv0;
  char path[4096];
  const ssize_t n = readlink("/proc/self/exe", path, sizeof(path) - 1);
  if (n <= 0) return argv0;
  return std::string(path, static_cast<size_t>(n));
}

int64_t MonotonicMs() {
  struct timespec now;
  clock_gettime(CLOCK_MONOTONIC, &now);
  return static_cast<int64_t>(now.tv_sec) * 1000 + now.tv_nsec / 1000000;
}

std::string ReadFirstLine(const std::string& path) {
  FILE* file = fopen(path.c_str(), "re");
  if (file == nullptr) return "";
  char line[256] = {};
  if (fgets(line, sizeof(line), file) == nullptr) line[0] = '\0';
  fclose(file);
  line[strcspn(line, "\r\n")] = '\0';
  return line;
}

// One write with O_APPEND, so calls from parallel runs never interleave.
void RecordCall(const std::string& own_path, int argc, char** argv) {
  char time_text[32];
  snprintf(time_text, sizeof(time_text), "%" PRId64, MonotonicMs());
  std::string line = time_text;
  for (int i = 1; i < argc; ++i) line += std::string(" ") + argv[i];
  line += "\n";
  const int fd = open((own_path + ".calls").c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC,
                      0644);
  if (fd < 0) return;
  if (write(fd, line.data(), line.size()) < 0) perror("cm stand-in: calls file");
  close(fd);
}

bool Is(int argc, char** argv, const char* group, const char* command, int argument_count) {
  return argc == 3 + argument_count && strcmp(argv[1], group) == 0 &&
         strcmp(argv[2], command) == 0;
}

bool IsAccepted(int argc, char** argv) {
  return Is(argc, argv, "info", "fsn", 0) || Is(argc, argv, "data", "connect", 0) ||
         Is(argc, argv, "data", "disconnect", 0) || Is(argc, argv, "data", "apn", 1);
}

int StatusSetByTest(const std::string& own_path) {
  const std::string text = ReadFirstLine(own_path + ".status");
  return text.empty() ? 0 : atoi(text.c_str());
}

}  // namespace

int main(int argc, char** argv) {
  const std::string own_path = OwnPath(argv[0]);
  RecordCall(own_path, argc, argv);
  if (!IsAccepted(argc, argv)) {
    fprintf(stderr,
            "usage: cm info fsn | cm data connect | cm data disconnect | cm data apn <APN>\n");
    return 1;
  }
  const int status = StatusSetByTest(own_path);
  if (status == 0 && Is(argc, argv, "info", "fsn", 0)) {
    const std::string serial = ReadFirstLine(own_path + ".fsn");
    printf("%s\n", serial.empty() ? kDefaultSerialNumber : serial.c_str());
  }
  return status;
}
