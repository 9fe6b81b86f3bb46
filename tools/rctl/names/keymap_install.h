// SPDX-License-Identifier: MIT
// Installing a keymap where the remote control driver looks before the package's files: the
// user's keymap directory, or the system's. `rctl keymap install` and `rctl keymap learn` both
// install through here.
#pragma once

#include "remote/keymap_source/keymap_source.h"

#include <string>
#include <string_view>

namespace rctl {

/// Where an installed keymap went.
struct InstalledKeymap {
    std::string directory; ///< the keymap directory, with a trailing slash
    std::string binary;    ///< the keymap file the driver loads (DIRECTORY + ravonel.bin)
    std::string source;    ///< its source beside it (DIRECTORY + ravonel.toml)
};

/// Compiles `keymap` (read from `text`) and places it as the default keymap file, with `text`
/// beside it as its source, in the user's keymap directory or, with `system`, the system's
/// (root only). The directory is made when missing (0700 for the user's, 0755 for the
/// system's); each file is replaced whole (a temporary file beside it, synced, renamed), the
/// source first, so that the keymap is never there without the source that names its keys.
/// False with `error` saying what failed and what to do; nothing is replaced then.
bool InstallKeymap(const keymap_source::KeymapSource &keymap, std::string_view text, bool system,
                   InstalledKeymap &installed, std::string &error);

} // namespace rctl
