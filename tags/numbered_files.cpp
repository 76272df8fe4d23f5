/*
 * Saves moved items into their new numbered files before removing the old ones, so an interruption
 * leaves a duplicate rather than a gap in the numbering.
 */
#include "tags/numbered_files.h"

#include <unistd.h>

#include <cerrno>

#include "runtime/logger.h"

namespace {

// True when the file is gone (also when it never existed); a failure is logged.
bool RemoveStoreFile(const std::string& path) {
  if (unlink(path.c_str()) == 0 || errno == ENOENT) return true;
  LogError("Failed to remove file [%s]. errno = %d", path.c_str(), errno);
  return false;
}

void RemoveLeftOverFiles(PositionPath path_of, int32_t first, int32_t end) {
  for (int32_t position = first; position < end; ++position) {
    const std::string path = path_of(position);
    if (unlink(path.c_str()) == 0) {
      LogWarning("Removed left-over file [%s]", path.c_str());
    } else if (errno != ENOENT) {
      LogError("Failed to remove file [%s]. errno = %d", path.c_str(), errno);
    }
  }
}

}  // namespace

ErrorCode DeletePositionFile(PositionPath path_of, int32_t position, int32_t last,
                             const std::function<ErrorCode()>& save_moved) {
  if (position == last) return RemoveStoreFile(path_of(last)) ? kOk : kErrWriteFailed;
  const ErrorCode saved = save_moved();
  if (saved != kOk) return saved;
  // The result is ignored because the moved item is already saved; an error here would make the
  // store keep the deleted item in memory.
  RemoveStoreFile(path_of(last));
  return kOk;
}

// Going down from the end keeps the remaining files without a gap: with count 3 and file 1 not
// removable, file 2 is gone, files 0 and 1 stay, and 2 is returned.
int32_t RemovePositionFilesFromEnd(PositionPath path_of, int32_t count) {
  int32_t remaining = count;
  while (remaining > 0 && RemoveStoreFile(path_of(remaining - 1))) --remaining;
  return remaining;
}

void SettleLoadedFiles(PositionPath path_of, const std::vector<int32_t>& file_of_position,
                       bool stopped_at_unreadable, int32_t capacity,
                       const std::function<ErrorCode(int32_t position)>& save_at) {
  bool all_saved = true;
  const int32_t count = static_cast<int32_t>(file_of_position.size());
  for (int32_t position = 0; position < count; ++position) {
    // With file_of_position {0, 2, 3}, item 1 is saved to file 1 and item 2 to file 2, and file 3
    // is then a left-over. A failed save does not stop the later ones.
    if (file_of_position[position] != position && save_at(position) != kOk) all_saved = false;
  }
  if (all_saved && !stopped_at_unreadable) RemoveLeftOverFiles(path_of, count, capacity);
}
