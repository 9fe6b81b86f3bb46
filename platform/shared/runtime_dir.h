// SPDX-License-Identifier: MIT
// The per-user runtime directory where shared data and message queues live.
#pragma once

#include <string>
#include <sys/types.h>

namespace platform {

/// Name of the environment variable that overrides the runtime directory.
inline constexpr const char *kRuntimeDirVariable = "IRR_RUNTIME_DIR";

/// Picks the runtime directory path without touching the file system: `override` when set and
/// not empty, else `<xdgRuntimeDir>/irremote`, else `/tmp/irremote-<uid>`.
std::string ChooseRuntimeDirectory(const char *override, const char *xdgRuntimeDir, uid_t uid);

/// What the runtime directory is like.
enum class RuntimeDirStatus {
    Usable,  ///< a directory (not a link) of the effective user with mode 0700
    Missing, ///< it does not exist (and was not to be made)
    Refused, ///< it cannot be used or made; the problem says why and what to do
};

/// Checks `path` and, with `create`, makes it (mode 0700) when it is missing. An existing
/// directory is never changed: one that belongs to another user, is a link or is not mode 0700
/// is refused, with a sentence in `problem` that names it and says what to do.
RuntimeDirStatus PrepareRuntimeDirectory(const std::string &path, bool create,
                                         std::string *problem);

/// The runtime directory's path for this process's environment (IRR_RUNTIME_DIR, else
/// XDG_RUNTIME_DIR, else /tmp), without touching the file system.
std::string RuntimeDirectoryPath();

/// The runtime directory of this user, made when missing; empty when it cannot be used. The
/// first time a problem is met it is logged (messaging, error) with what to do; callers that
/// show errors to a person ask PrepareRuntimeDirectory for the same sentence.
std::string RuntimeDirectory();

} // namespace platform
