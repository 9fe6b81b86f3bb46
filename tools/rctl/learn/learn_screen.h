// SPDX-License-Identifier: MIT
// The screen of `rctl keymap learn`: the keymap's keys, a key selected by pressing it on the
// remote, its fields edited by typing, saved and installed with `s`.
#pragma once

#include "tools/rctl/learn/learn_start.h"

#include <string>
#include <vector>

namespace rctl {

/// Runs the screen on the terminal of standard input and output, starting from `start`, until
/// `q` (asking when changes are not saved) or Ctrl-C (which writes nothing). The lines to print
/// once the screen is gone (where saves went) are added to `report`. The exit status: 0 after
/// `q`, 1 after Ctrl-C or when the terminal cannot be used.
int RunLearnScreen(LearnStart start, std::vector<std::string> &report);

} // namespace rctl
