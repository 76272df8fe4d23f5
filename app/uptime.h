// Seconds of running time, added to by the uptime task and read as
// registers 40109-40110. One atomic word; any thread may read it.
#pragma once

#include <cstdint>

void AddUptime(uint32_t seconds);
uint32_t GetUptime();
