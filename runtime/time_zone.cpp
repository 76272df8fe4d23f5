#include "runtime/time_zone.h"

#include <strings.h>

#include <cctype>
#include <ctime>
#include <string>

#include "runtime/device_path.h"
#include "runtime/file_ops.h"
#include "runtime/text.h"

namespace {

// One day after the epoch: its local hour is the offset, a day earlier when negative.
int32_t LibraryOffsetHours() {
  tzset();  // the zone may have been relinked since the last look
  const time_t one_day = 86400;
  struct tm local;
  if (localtime_r(&one_day, &local) == nullptr) return 0;
  return local.tm_mday == 1 ? local.tm_hour - 24 : local.tm_hour;
}

// "<UTC+05>..." : the sign and two digits follow "<UTC".
bool ParseNamedOffset(const std::string& line, int32_t* hours) {
  const size_t start = line.find("<U");
  if (start == std::string::npos || line.size() < start + 7) return false;
  const char sign = line[start + 4];
  const char tens = line[start + 5];
  const char ones = line[start + 6];
  if ((sign != '+' && sign != '-') || !isdigit(static_cast<unsigned char>(tens)) ||
      !isdigit(static_cast<unsigned char>(ones))) {
    return false;
  }
  const int32_t value = 10 * (tens - '0') + (ones - '0');
  *hours = sign == '-' ? -value : value;
  return true;
}

}  // namespace

int32_t GetUtcOffsetHours() {
  const int32_t library_offset = LibraryOffsetHours();
  char buffer[511];
  if (ReadFirstLine(MapDevicePath(kTimeZoneFilePath), buffer, sizeof(buffer)) != 0) {
    return library_offset;
  }
  const std::string line = Trimmed(buffer);
  if (line.empty()) return library_offset;
  if (strcasecmp(line.c_str(), "UTC") == 0) return 0;
  int32_t named = 0;
  return ParseNamedOffset(line, &named) ? named : library_offset;
}
