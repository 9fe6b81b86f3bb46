// SPDX-License-Identifier: MIT
// Running a replay script through the receiver's logic, one directive at a time.
#pragma once

#include "tools/rctl/replay/replay_script.h"

#include <cstdio>
#include <vector>

namespace rctl {

/// Runs `script` deterministically: reads through a scripted port into the decoder, ticks
/// through both halves of the tick, and prints every effect to `out`, one line each, in the
/// order they happen. No thread, timer, settings store or window is involved.
void PlayReplayScript(const std::vector<ReplayDirective> &script, FILE *out);

} // namespace rctl
