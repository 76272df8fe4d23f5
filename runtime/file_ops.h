// Small file and directory operations: existence and size, a byte copy,
// directory creation, the one-line reads and writes of board value files,
// and the trimming of a directory to its newest files.
//
// Paths are taken as given: callers map board paths with MapDevicePath first.
// The functions keep no state and may be called from any thread; two threads
// working on the same file or directory must agree between themselves.
// Every descriptor opened here is close-on-exec.
#pragma once

#include <sys/types.h>

#include <cstddef>
#include <cstdint>
#include <string>

#include "runtime/error_codes.h"

// 1 when something exists at the path (symbolic links followed), else 0.
int FileExists(const std::string& path);

// Size in bytes; 0 when the file cannot be opened. Sizes beyond 32 bits read
// as 0xFFFFFFFF.
uint32_t FileSize(const std::string& path);

// Copies source over destination, which is created (0666 before the umask) or
// emptied first and synced to storage before success is reported.
// 915 a path is empty, 916 a file cannot be opened, 919 reading failed,
// 920 writing, syncing or closing the destination failed. Copying a file onto
// itself leaves it alone and succeeds.
ErrorCode CopyFile(const std::string& source, const std::string& destination);

// Creates the directory when nothing exists at the path. 922 it cannot be
// created, 923 something else than a directory is there (errno ENOTDIR).
ErrorCode MakeDirectory(const std::string& path, mode_t mode);

// MakeDirectory for the path and, first, each missing parent (those with 0755).
ErrorCode MakeDirectoryPath(const std::string& path, mode_t mode);

// First line of a small file (a sysfs value), at most size - 1 characters,
// the line feed kept when it fits; the buffer is zero-filled first.
// 0, or -1 when the file cannot be opened.
int ReadFirstLine(const std::string& path, char* buffer, size_t size);

// Replaces the file's contents by the text (no terminator written).
// 0, or -1 when the file cannot be opened or the text is not accepted
// (a sysfs file refuses a value at write or at close).
int WriteTextFile(const std::string& path, const std::string& text);

// Number of regular files in the directory (links and subdirectories are not
// counted); -1 when the directory cannot be opened.
int32_t CountRegularFiles(const std::string& directory);

// Deletes the regular files with the oldest modification times (whole
// seconds; on a tie the first in directory order goes first) until at most
// maximum are left. Files dated in the future are deleted like any other.
// Returns 0, also when the directory cannot be opened (nothing to trim).
int PruneOldestFiles(const std::string& directory, int32_t maximum);
