// Removing the numbered files of the stores that keep one file per position
// ("tag%d_info.txt", "udr%d_info.txt").
//
// Pure file operations, safe from any thread; the stores serialise them with
// their own changes.
#pragma once

#include <cstdint>
#include <string>

// Removes a file; true when it is gone (also when it never existed). A
// failure is logged with the path and errno.
bool RemoveStoreFile(const std::string& path);

// Removes the files of positions first..end-1, the leftovers of an older
// table that must never come back at a later start.
void RemoveFilesFrom(std::string (*path_of_position)(int32_t), int32_t first, int32_t end);
