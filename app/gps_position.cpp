/*
 * Serves one shared position record, built on the first GetGpsPosition call, and copies out its
 * direction text.
 */
#include "app/gps_position.h"

#include <cstdio>

void GpsPosition::GetDirection(char* buffer, size_t size) const {
  if (buffer == nullptr || size == 0) return;
  snprintf(buffer, size, "%s", direction_);
}

GpsPosition& GetGpsPosition() {
  static GpsPosition position;
  return position;
}

ErrorCode StartGpsTask() { return kOk; }

void StopGpsTask() {}
