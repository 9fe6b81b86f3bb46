// SPDX-License-Identifier: MIT
// Where rctl finds the default keymap files when no directory is given.
#pragma once

#include <string>

namespace rctl {

/// The directory of the installed keymaps, found relative to rctl's own executable, when it
/// holds the default keymap; otherwise the directory beside the library in the build tree that
/// rctl was built in.
std::string DefaultKeymapDirectory();

} // namespace rctl
