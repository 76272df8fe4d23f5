// The action file: one action's configuration as KEY = value lines.
//
// Action i of the store is kept in "/home/root/ravix/cfg/action<i>_info.txt",
// numbered by its position in the store (not by its id). The file starts
// with "VERSION = 3" and lists every key in a fixed order; the run state is
// never stored. Reading matches a line only when its whole key equals a key
// name, ignoring case ("enabled" sets Enabled, "MyEnabled" sets nothing),
// lets a later line override an earlier one and does not read VERSION.
//
// These functions touch only the file they are given, not the store; the
// ActionStore serialises the calls that write. Safe from any thread.
#pragma once

#include <cstdint>
#include <string>

#include "actions/action.h"
#include "runtime/error_codes.h"

constexpr int32_t kActionFileVersion = 3;

// "/home/root/ravix/cfg/action<position>_info.txt" below the device root.
std::string ActionFilePath(int32_t position);

// Resets action to a new one (run state zero) and fills it from the file of
// the position. 0; 924 when the file does not exist (no log line); 916 when
// it cannot be opened (logged with errno).
ErrorCode LoadActionFile(int32_t position, Action* action);

// The whole text SaveActionFile writes.
std::string FormatActionFile(const Action& action);

// Replaces the file of the position in one atomic step: a failed save
// leaves the previous file as it was. 0 or 916 (logged).
ErrorCode SaveActionFile(int32_t position, const Action& action);
