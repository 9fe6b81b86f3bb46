// SPDX-License-Identifier: MIT
// Where keymap files are looked for: the user's and the system's override directories before the
// files the package installs beside the library, so that an upgrade never replaces a keymap a
// person made (see docs/decisions.md).
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace ravonel {

/// The directories searched for a keymap file, in order.
struct KeymapPlaces {
    /// Searched first, in order; only the file itself (no subdirectory). Empty entries are
    /// skipped.
    std::vector<std::string> overrides;
    /// The library's directory (as `ModuleDirectory` gives it): the last place, with its
    /// subdirectory as `OpenInModuleDirectory` looks there.
    std::string library;
};

/// The user's override directory: $IRR_CONFIG_DIR/keymaps/, else $XDG_CONFIG_HOME/irremote/
/// keymaps/, else ~/.config/irremote/keymaps/ (the settings' directory); "" without a home.
std::string UserKeymapDirectory();

/// The system's override directory: $IRR_SYSTEM_KEYMAP_DIR when set and not empty (for tests),
/// else <sysconfdir>/irremote/keymaps/ (/etc/irremote/keymaps/ for a /usr install).
std::string SystemKeymapDirectory();

/// The override directories of this process, the user's then the system's.
std::vector<std::string> KeymapOverrideDirectories();

/// A keymap file found by `OpenKeymapFile`.
struct OpenedKeymap {
    int fd = -1;           ///< open for reading; -1 when no candidate opened
    std::string directory; ///< where it lies, with a trailing slash
    std::string name;      ///< its file name, one of the names asked for
    int error = 0;         ///< when none opened: errno of the last candidate (the library's)
    /// Files that exist but were passed over, each "PATH: why", for a debug log.
    std::vector<std::string> passedOver;
};

/// Opens the first keymap file of the search: directory by directory (overrides in order,
/// then the library's), each of `names` in order within a directory, so that a person's file
/// wins over the system's and both over the package's. Only a regular file opens, without
/// blocking; anything else is passed over. The caller closes `fd`.
OpenedKeymap OpenKeymapFile(const KeymapPlaces &places, const std::vector<std::string> &names);

/// `directory` with a trailing slash (unchanged when empty or already ending in one).
std::string WithTrailingSlash(std::string_view directory);

} // namespace ravonel
