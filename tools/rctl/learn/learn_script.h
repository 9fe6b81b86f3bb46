// SPDX-License-Identifier: MIT
// The lines `rctl keymap learn --batch` reads: a key code and what it should do, as in
//   0x10 name="volume up" input=KEY_VOLUMEUP command.tv=16 repeat=on
#pragma once

#include "tools/rctl/learn/keymap_edits.h"

#include <string>
#include <string_view>
#include <vector>

namespace rctl {

/// A line that cannot be applied, and why.
struct ScriptProblem {
    int line = 0;
    std::string message;
};

/// Applies each line of `script` to `edits`, in order. A line is a key code (decimal or 0x hex;
/// a code the keymap lacks adds a key) and fields: name=TEXT, input=KEY (every mode) or
/// input.MODE=KEY, command=N (every mode) or command.MODE=N, repeat=on|off,
/// initial_delay_ms=MS, repeat_interval_ms=MS; or "device=TEXT" alone for the remote's name.
/// A MODE is a mode's name or id; a value with blanks is written in double quotes; '#' starts
/// a comment. A line with a problem changes nothing; every such line is returned.
std::vector<ScriptProblem> ApplyLearnScript(std::string_view script, KeymapEdits &edits);

} // namespace rctl
