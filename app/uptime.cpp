/*
 * Keeps the seconds in one function-local atomic that starts at 0 and wraps at 2^32.
 */
#include "app/uptime.h"

#include <atomic>

namespace {

std::atomic<uint32_t>& UptimeSeconds() {
  static std::atomic<uint32_t> seconds{0};
  return seconds;
}

}  // namespace

void AddUptime(uint32_t seconds) { UptimeSeconds().fetch_add(seconds); }

uint32_t GetUptime() { return UptimeSeconds().load(); }
