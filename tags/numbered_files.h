// The files of the stores that keep one file per position
// ("tag%d_info.txt", "udr%d_info.txt"): item i of the store is in file i,
// and the files 0..count-1 have no gap, because loading stops at the first
// missing file.
//
// These helpers keep that rule through deletes, clears and loads. A store
// calls them with its change lock held (they save and remove files) and
// passes the function that names the file of a position. Safe from any
// thread for different stores.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "runtime/error_codes.h"

using PositionPath = std::string (*)(int32_t position);

// The file side of deleting the item at position from a store whose last
// position is last. When another item moves into the gap, save_moved writes
// it into the position's file first and only then the last file is removed,
// so an item is on disk twice for a moment but never missing (a copy left
// behind by a failed removal is dropped as a duplicate at the next load).
// 0; the code of save_moved; 920 the deleted item was the last one and its
// file could not be removed. On an error the store must not change memory.
ErrorCode DeletePositionFile(PositionPath path_of, int32_t position, int32_t last,
                             const std::function<ErrorCode()>& save_moved);

// Removes the files count-1 down to 0 and returns how many remain: 0, or
// one more than the position whose file could not be removed.
int32_t RemovePositionFilesFromEnd(PositionPath path_of, int32_t count);

// Puts the files in order after a load that read files 0, 1, ... and kept
// item p from file_of_position[p] (duplicates were dropped): save_at(p)
// rewrites each item that came from another file, and then the files from
// the kept count to capacity - 1 are removed as left-overs, so that an old
// file can never come back. Nothing is removed when a save failed or when
// loading stopped at a file that could not be read (it may be readable at
// the next start).
void SettleLoadedFiles(PositionPath path_of, const std::vector<int32_t>& file_of_position,
                       bool stopped_at_unreadable, int32_t capacity,
                       const std::function<ErrorCode(int32_t position)>& save_at);
