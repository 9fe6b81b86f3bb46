// SPDX-License-Identifier: MIT
// The names a keymap source gives its keys and modes, for showing what the driver delivers.
#pragma once

#include "remote/keymap_source/keymap_source.h"

#include <cstdint>
#include <map>
#include <optional>
#include <set>
#include <string>

namespace rctl {

/// Key names by key code and mode names by mode id; a key or mode without a name has none.
struct KeymapNames {
    std::map<uint16_t, std::string> keys;
    std::map<int16_t, std::string> modes;
    std::set<uint16_t> modeSwitchKeys; ///< codes of the keys whose command selects a mode

    /// The names `keymap` gives.
    static KeymapNames From(const keymap_source::KeymapSource &keymap);
    /// The key's name, or "" when it has none.
    std::string Key(uint16_t code) const;
    /// The mode's name, or "" when it has none.
    std::string Mode(int16_t id) const;
    /// A mode given by its name or its id (decimal or 0x hex); false when it is neither.
    bool ModeFrom(const std::string &text, int16_t *mode) const;
};

/// The default keymap's source (keymaps/ravonel.toml, built into rctl).
keymap_source::KeymapSource DefaultKeymapSource();
/// The names of the default keymap.
KeymapNames DefaultKeymapNames();

/// The keymap source file `path`; nothing, with the reason in `error`, when the file cannot be
/// read or is not a keymap source (the first problem is named).
std::optional<keymap_source::KeymapSource> ReadKeymapSourceFile(const std::string &path,
                                                                std::string *error);

/// The names in keymap source file `path`; nothing, with the reason in `error`, when the file
/// cannot be read or is not a keymap source.
std::optional<KeymapNames> ReadKeymapNames(const std::string &path, std::string *error);

/// The text of keymaps/ravonel.toml, as the build found it.
extern const char *const kDefaultKeymapSource;

} // namespace rctl
