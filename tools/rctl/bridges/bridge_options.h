// SPDX-License-Identifier: MIT
// What `rctl keys` and `rctl lircd` share: the keymap source their names come from, --verbose
// and the limits, the line a verbose bridge prints for a key event, and the lines it says when
// the receiver goes away and comes back.
#pragma once

#include "tools/rctl/bridges/key_notices.h"
#include "tools/rctl/cli/command_line.h"
#include "tools/rctl/cli/watch_run.h"
#include "tools/rctl/drivers/receiver_presence.h"
#include "tools/rctl/names/input_bindings.h"
#include "tools/rctl/names/keymap_names.h"
#include "tools/rctl/names/loaded_keymap.h"

#include <chrono>
#include <optional>
#include <string>

namespace rctl {

/// The options both bridges take.
struct BridgeOptions {
    std::string keymapFile; ///< empty: the loaded keymap's source, else the default one's
    bool verbose = false;
    StopLimits limits;
};

/// Reads --keymap FILE, --verbose (-v), --count N and --seconds S from a parsed command line.
/// False with a message in `error` when a limit is not a positive number.
bool ReadBridgeOptions(const CommandLine &line, BridgeOptions *options, std::string *error);

/// The keymap source of the options, else the one beside the keymap the driver loads, else the
/// default keymap's (see `ChooseNamingSource`); nothing, with the reason in `error`. When it
/// does not compile to the loaded keymap, says so on standard error in one line for `command`.
std::optional<NamingSource> BridgeKeymap(const char *command, const BridgeOptions &options,
                                         std::string *error);

/// Ignores SIGPIPE: a bridge whose standard output is gone (the reader of a pipe or a terminal
/// went away) goes on serving; writes that fail are dropped.
void IgnoreBrokenPipes();

/// "device 0  key 0x0c volume up  pressed" (the name from `names`; "repeat 3" for a repeat).
std::string DescribeKeyEvent(const RemoteKeyEvent &event, const KeymapNames &names);

/// Says each change of the receiver's presence since the last call ("rctl COMMAND: receiver on
/// COM1 (/dev/ttyUSB0) lost; waiting for it"), for the journal too. Nothing when `presence` is
/// null.
void TellPresenceChanges(const char *command, ReceiverPresence *presence);

} // namespace rctl
