// The local time zone's offset from UTC in whole hours, for the times stated
// in alarm messages.
//
// "/etc/TZ" (under the device root) wins when it names the zone: "UTC" in any
// case gives 0, and a name of the "<UTC+05>" form gives the signed hours it
// carries. Otherwise the C library's local time decides. Safe from any thread.
#pragma once

#include <cstdint>

constexpr const char kTimeZoneFilePath[] = "/etc/TZ";

int32_t GetUtcOffsetHours();
