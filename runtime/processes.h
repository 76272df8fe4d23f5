// Scans of the running processes through /proc.
//
// /proc is never remapped under a device root, so these always look at the
// real system. The stop mode of the service ("s") finds the running copy with
// FindServiceProcess: a process counts as a copy of the service only when it
// runs our own executable under the same device root (RAVIX_ROOT), so an
// unrelated program that merely carries the same short name, or a copy that
// serves another root, is never sent a signal. A zombie has ended and counts as
// gone everywhere except in the plain name scan.
//
// The functions keep no state and may be called from any thread.
#pragma once

#include <sys/types.h>

#include <cstdint>

// Id of the first process whose kernel short name (at most 15 characters)
// equals name exactly, other than skipped; -1 when none or /proc cannot be read.
pid_t FindProcessByName(const char* name, pid_t skipped);

// 1 when a process with the id exists and has not ended (a zombie gives 0),
// 0 when none does, 921 when /proc cannot be opened.
int32_t ProcessExists(pid_t pid);

// Whether the process is alive and its executable is the one this process
// runs (both resolved through /proc/<pid>/exe).
bool RunsOurExecutable(pid_t pid);

// Id of the first live process other than skipped that runs our executable
// with our device root; -1 when none.
pid_t FindServiceProcess(pid_t skipped);
