// SPDX-License-Identifier: MIT
// Which keymap the remote control driver loads, found as libravonel finds it, and the keymap
// source whose names belong to it: names from a source that does not compile to the loaded
// keymap would put one key's name beside another key's command.
#pragma once

#include "remote/keymap_source/keymap_source.h"
#include "remote/keymaps/keymap_places.h"

#include <optional>
#include <string>

namespace rctl {

/// The places libravonel searches, as rctl finds them: the override directories, then the
/// package's keymap directory (`DefaultKeymapDirectory`).
ravonel::KeymapPlaces RctlKeymapPlaces();

/// The file an application attaching now loads for a device without a keymap of its own
/// (today's receiver reports no key of its own: "ravonel.bin"); "" when none opens.
std::string LoadedKeymapPath();

/// A keymap source chosen to name what the driver delivers.
struct NamingSource {
    keymap_source::KeymapSource source;
    std::string origin; ///< its path, or "the default keymap's source" for the built-in one
    /// False when it does not compile to the loaded keymap: its names must not be shown.
    bool matches = true;
    std::string loadedPath; ///< the loaded keymap file; "" when none opens
};

/// The source `explicitFile` when given; else NAME.toml beside the loaded NAME.bin; else the
/// default keymap's source built into rctl. Nothing, with the reason in `error`, when the given
/// file cannot be read or is not a keymap source.
std::optional<NamingSource> ChooseNamingSource(const std::string &explicitFile, std::string *error);

/// The one line that says why `choice`'s names are not shown ("" when they are): `then` says
/// what is shown instead.
std::string RefusedNamesLine(const NamingSource &choice, const std::string &then);

} // namespace rctl
