// The tag file: one tag's configuration as KEY = value lines.
//
// Each tag of the table is kept in "/home/root/ravix/cfg/tag%d_info.txt",
// numbered by its position in the table (not by its id). The file starts
// with "VERSION = 15" and lists every configuration key in a fixed order; the
// run-time part is never stored. Reading accepts the keys in any order and
// any case, ignores unknown keys, lets a later line override an earlier one
// and upgrades files of older versions.
//
// The scaling fields have their own keys (SCALING_ENABLED, SCALE_RAW_LOW,
// SCALE_RAW_HIGH, SCALE_ENG_LOW, SCALE_ENG_HIGH) after the older ones;
// files without them load with scaling off.
//
// These functions touch only the file they are given, not the table; the
// TagTable serialises the calls that write. Safe from any thread.
#pragma once

#include <cstdint>
#include <string>

#include "runtime/error_codes.h"
#include "tags/tag.h"

constexpr int32_t kTagFileVersion = 15;

// "/home/root/ravix/cfg/tag<position>_info.txt" below the device root.
std::string TagFilePath(int32_t position);

// Resets record to a new tag and fills its configuration from the file of
// the position. 0; 924 when the file does not exist (no log line); 916 when
// it cannot be opened (logged with errno).
ErrorCode LoadTagFile(int32_t position, Tag* record);

// The whole text SaveTagFile writes for config.
std::string FormatTagFile(const TagConfig& config);

// Replaces the file of the position with config in one atomic step: a
// failed save leaves the previous file as it was. 0 or 916 (logged).
ErrorCode SaveTagFile(int32_t position, const TagConfig& config);
