// SPDX-License-Identifier: MIT
// How an rctl command becomes an application of the remote control driver: the settings files
// the driver cannot use are named first, then libravonel is loaded into this process.
#pragma once

#include "tools/rctl/drivers/remote_library.h"

#include <optional>

namespace rctl {

/// Warns about unusable settings files and loads libravonel, attaching this process on this
/// thread; on failure prints "rctl COMMAND: <reason>" on standard error and returns nothing.
std::optional<RemoteLibrary> AttachRemoteLibrary(const char *command);

} // namespace rctl
