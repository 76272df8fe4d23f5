// Saving a whole file so that a power loss leaves either the old or the new
// contents, never a mixture or an empty file.
//
// The contents go to a temporary file in the same directory, which is
// fsynced and renamed over the original; then the directory is fsynced so the
// rename itself survives. On any failure the temporary file is removed and
// the original is left untouched. The file gets exactly the given mode,
// whatever the umask or the mode of an older file.
#pragma once

#include <sys/types.h>

#include <string>

#include "runtime/error_codes.h"

// 916 the temporary file cannot be created, 920 writing, syncing or renaming failed.
ErrorCode SaveFileAtomically(const std::string& path, const std::string& contents,
                             mode_t mode = 0644);
