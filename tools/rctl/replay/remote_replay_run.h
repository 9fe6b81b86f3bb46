// SPDX-License-Identifier: MIT
// Running a remote replay script through the remote control driver's logic.
#pragma once

#include "tools/rctl/replay/remote_replay_script.h"

#include <cstdio>
#include <string>
#include <vector>

namespace rctl {

/// Runs `script` deterministically through the remote control driver with a scripted receiver
/// driver and a virtual clock, reading keymap files from `keymapDirectory`, and prints every
/// post to a registration's window and every call's result to `out`, one line each, in the
/// order they happen. No thread, real timer or window is involved.
void PlayRemoteReplayScript(const std::vector<RemoteDirective> &script,
                            const std::string &keymapDirectory, FILE *out);

} // namespace rctl
