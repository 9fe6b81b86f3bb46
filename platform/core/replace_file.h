// SPDX-License-Identifier: MIT
// Replacing a file as a whole, safely in a directory others may share: the new contents go to
// a temporary file with an unpredictable name, created exclusively and never through a link,
// in the same directory, and are renamed over the old file once they are on disk.
#pragma once

#include <string>
#include <string_view>
#include <sys/types.h>

namespace platform {

/// True when `name` is a temporary file that ReplaceFileAt makes for the file `base`.
bool IsTemporaryFileName(std::string_view name, std::string_view base);

/// Writes `bytes` to a new temporary file beside `base` in the directory `dirFd`, with mode
/// `mode`, syncs it, and renames it over `base` (a link there is replaced, not followed).
/// False with errno set when it cannot; nothing is left behind then.
bool ReplaceFileAt(int dirFd, const std::string &base, std::string_view bytes, mode_t mode);

/// Removes the temporary files of `base` in `dirFd` that belong to the effective user: those a
/// writer killed half-way left behind. Only for callers that know no other writer of `base`
/// runs (they hold its lock).
void RemoveStaleTemporaryFiles(int dirFd, const std::string &base);

} // namespace platform
