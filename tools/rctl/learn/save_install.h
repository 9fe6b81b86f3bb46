// SPDX-License-Identifier: MIT
// Saving a learned keymap: its source written back, compiled, and installed where the remote
// control driver looks for the user's keymaps (as `rctl keymap install` does).
#pragma once

#include <string>
#include <vector>

namespace rctl {

/// Where a saved keymap went.
struct SavedKeymap {
    std::string source; ///< the source file written in place, or "" when none was given
    std::string directory;
    std::string installedSource; ///< ravonel.toml in `directory`
    std::string installedBinary; ///< ravonel.bin in `directory`
};

/// Reads `text` as a keymap source, checks and compiles it; then writes it to `sourcePath`
/// (when not empty) and installs it in the user's keymap directory as `rctl keymap install`
/// does. Each file is replaced atomically (a temporary file beside it, synced, renamed), the
/// binary last. False with `error` naming the step, the path and the system's reason when
/// anything fails; a keymap that does not check writes nothing.
bool SaveAndInstall(const std::string &text, const std::string &sourcePath, SavedKeymap &saved,
                    std::string &error);

/// What a person reads after a save: the files written, why the source lost its comments when
/// `rewrittenWhy` is not empty, and who loads the keymap.
std::vector<std::string> DescribeSaved(const SavedKeymap &saved, const std::string &rewrittenWhy);

} // namespace rctl
