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

/// Makes sure `path` is a directory (not a link) owned by the effective user with mode 0700,
/// creating it when missing. False when it cannot be created or belongs to someone else.
bool PrepareRuntimeDirectory(const std::string &path);

/// The runtime directory of this user, created with mode 0700 when missing; the environment
/// variable IRR_RUNTIME_DIR overrides the default. Empty when it cannot be used.
std::string RuntimeDirectory();

} // namespace platform
