// The device's GPS position, as the web portal status reports it.
//
// One process-wide GpsPosition, reached through GetGpsPosition(). No receiver
// feeds it in this release: the GPS task's start and stop do nothing, so the
// record keeps its initial zeros and empty direction for the whole run.
// Because nothing writes it, any thread may read it without a lock.
#pragma once

#include <cstddef>
#include <cstdint>

#include "runtime/error_codes.h"

class GpsPosition {
 public:
  GpsPosition() = default;
  GpsPosition(const GpsPosition&) = delete;
  GpsPosition& operator=(const GpsPosition&) = delete;

  float GetLongitude() const { return longitude_; }  // degrees
  float GetLatitude() const { return latitude_; }    // degrees
  float GetSpeed() const { return speed_; }          // over ground
  int32_t GetSatellites() const { return satellites_; }
  // Copies the compass quadrant of the course (two letters) into the
  // buffer, cut to size - 1 characters and terminated.
  void GetDirection(char* buffer, size_t size) const;

 private:
  float longitude_ = 0.0f;
  float latitude_ = 0.0f;
  float speed_ = 0.0f;
  char direction_[4] = {};
  int32_t satellites_ = 0;
};

GpsPosition& GetGpsPosition();

// The GPS task of the start-up and shut-down: nothing to run; 0.
ErrorCode StartGpsTask();
void StopGpsTask();
