/*
 * Looks up the RUN setting on every call; any nonzero value allows polling.
 */
#include "tags/logger_environment.h"

#include "app/device_config.h"

bool AcquisitionRunning() { return GetDeviceConfig().GetDeviceInfo().run != 0; }
