#include "tags/numbered_files.h"

#include <unistd.h>

#include <cerrno>

#include "runtime/logger.h"

bool RemoveStoreFile(const std::string& path) {
  if (unlink(path.c_str()) == 0 || errno == ENOENT) return true;
  LogError("Failed to remove file [%s]. errno = %d", path.c_str(), errno);
  return false;
}

void RemoveFilesFrom(std::string (*path_of_position)(int32_t), int32_t first, int32_t end) {
  for (int32_t position = first; position < end; ++position) {
    const std::string path = path_of_position(position);
    if (unlink(path.c_str()) == 0) {
      LogWarning("Removed left-over file [%s]", path.c_str());
    } else if (errno != ENOENT) {
      LogError("Failed to remove file [%s]. errno = %d", path.c_str(), errno);
    }
  }
}
