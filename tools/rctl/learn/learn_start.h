// SPDX-License-Identifier: MIT
// Which keymap `rctl keymap learn` starts from, as text and as a keymap.
#pragma once

#include "remote/keymap_source/keymap_source.h"

#include <string>

namespace rctl {

/// The keymap learning starts from and where it came from.
struct LearnStart {
    std::string text; ///< its source text, kept so that saving keeps its comments
    keymap_source::KeymapSource keymap;
    std::string sourcePath; ///< the source given on the command line, written back on saving
    std::string name;       ///< the stem of the source's file name, for the screen's title
    std::string from;       ///< where it came from, for a person
};

/// The keymap to start from: the source `given` when not empty; else the source beside the
/// default keymap of the first override directory that has one (the user's, then the
/// system's); else the default keymap built into rctl.
/// False with `error` (path, line and reason) when the source cannot be read or is not valid.
bool FindLearnStart(const std::string &given, LearnStart &start, std::string &error);

} // namespace rctl
