// SPDX-License-Identifier: MIT
// Saving a learned keymap: its source written back, compiled, and installed where the remote
// control driver looks for the user's keymaps.
#pragma once

#include <string>
#include <vector>

namespace rctl {

/// The user's keymap directory: "keymaps" in the configuration directory
/// ($IRR_CONFIG_DIR, else $XDG_CONFIG_HOME/irremote, else ~/.config/irremote); empty when
/// there is no home directory.
std::string UserKeymapDirectory();

/// Where a saved keymap went.
struct SavedKeymap {
    std::string source; ///< the source file written in place, or "" when none was given
    std::string directory;
    std::string installedSource; ///< NAME.toml in `directory`
    std::string installedBinary; ///< NAME.bin in `directory`
};

/// Reads `text` as a keymap source, checks and compiles it; then writes it to `sourcePath`
/// (when not empty) and NAME.toml and NAME.bin to the user's keymap directory, made when
/// missing. Each file is replaced atomically (a temporary file beside it, synced, renamed), the
/// binary last. False with `error` naming the step, the path and the system's reason when
/// anything fails; a keymap that does not check writes nothing.
bool SaveAndInstall(const std::string &text, const std::string &name, const std::string &sourcePath,
                    SavedKeymap &saved, std::string &error);

/// What a person reads after a save: the files written, why the source lost its comments when
/// `rewrittenWhy` is not empty, and who loads the keymap.
std::vector<std::string> DescribeSaved(const SavedKeymap &saved, const std::string &name,
                                       const std::string &rewrittenWhy);

} // namespace rctl
