// Running other programs.
//
// Two forms. ExecuteCommand and ReadCommandOutput hand a command line to the
// system shell; they are kept for constant command lines only. Whenever a
// command carries a configured or remote value (an APN, a URL, a path), use
// RunProgram or ReadProgramOutput instead: they start the program directly
// with an argument vector, so each value is exactly one argument that no
// shell ever parses. Programs named without a "/" are found on PATH.
//
// Children start with the default signal dispositions and an empty signal
// mask; every descriptor of the service is close-on-exec, so none leaks into
// them. All functions block the calling task until the program ends, or until
// the given limits end it (the program is then killed).
//
// Status values are those of system(): 0 success, -1 the program could not be
// started, otherwise the raw wait status (an exit code of 1 is 256).
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "runtime/error_codes.h"

// Limits for a program run: a total time and an optional stop request that,
// once 1, ends the run early. A killed program reports status -1.
struct ProgramLimits {
  int32_t timeout_ms = -1;                            // -1: no time limit
  const std::atomic<uint8_t>* stop_request = nullptr;  // nullptr: not watched
};

// Shell form: up to `attempts` runs, 250 ms apart, until one returns 0.
// 915 when the command is missing. 0 or fewer attempts run nothing and give 0.
int32_t ExecuteCommand(const char* command, int32_t attempts);

// Shell form: the command's standard output, at most size - 1 characters,
// terminated. 915 missing argument, 916 the pipe cannot be opened.
ErrorCode ReadCommandOutput(const char* command, char* buffer, size_t size);

// Argument-vector form of ExecuteCommand (argv[0] is the program).
int32_t RunProgram(const std::vector<std::string>& argv, int32_t attempts,
                   const ProgramLimits& limits = ProgramLimits());

// Argument-vector form of ReadCommandOutput. *status (when given) receives the
// program's status as RunProgram reports it. 915 missing argument, 916 the
// program cannot be started.
ErrorCode ReadProgramOutput(const std::vector<std::string>& argv, char* buffer, size_t size,
                            int32_t* status = nullptr,
                            const ProgramLimits& limits = ProgramLimits());

// The argument vector as one line for log messages.
std::string JoinArguments(const std::vector<std::string>& argv);
