// SPDX-License-Identifier: MIT
// Files beside the remote control driver's library.
#pragma once

#include <string>
#include <string_view>

namespace ravonel {

/// The directory of the binary that holds this code (libravonel.so in the driver), with a
/// trailing slash; empty when the platform cannot tell, which means the current directory.
std::string ModuleDirectory();

/// The subdirectory of the library's directory that also holds keymap files: an installed
/// library keeps them there (e.g. /usr/lib/<triplet>/ravonel/), not loose in the system's
/// library directory; the build tree keeps them beside the library.
inline constexpr std::string_view kKeymapSubdirectory = "ravonel/";

/// Opens `name` in `directory` (as `ModuleDirectory` gives it) for reading, or, when no such
/// file exists there, in its `kKeymapSubdirectory`; a file descriptor, or -1 with errno set.
/// Only a regular file opens: a directory (EISDIR), a FIFO, a socket or a device (EINVAL) is
/// a file that cannot be opened, found without blocking, and is not passed over for the
/// subdirectory. `openedIn` (when given) receives the directory the file opened in, with a
/// trailing slash.
int OpenInModuleDirectory(std::string_view directory, std::string_view name,
                          std::string *openedIn = nullptr);

/// Opens `path` for reading when it is a regular file, as `OpenInModuleDirectory` opens each
/// name; -1 with errno set otherwise.
int OpenRegularFile(const char *path);

} // namespace ravonel
