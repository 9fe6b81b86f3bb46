// SPDX-License-Identifier: MIT
// One consistent look at the receiver driver's shared data, for `rctl status` and the header
// of `rctl scancodes`.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace pembrix {
struct PembrixShared;
}

namespace rctl {

/// A client window as the client table holds it.
struct ClientWindow {
    int slot = 0;         ///< its slot in the table, from 0
    uint32_t window = 0;  ///< the window handle
    uint32_t dropped = 0; ///< key code words it lost because its queue was full
};

/// The shared data of the receiver driver at one moment.
struct DriverSnapshot {
    int32_t openCount = 0;
    std::vector<ClientWindow> clients; ///< the taken slots, in slot order
    uint32_t standbyWindow = 0;
    int32_t receiverOwner = 0;    ///< the process running the receiver; 0 when none
    bool receiverWaiting = false; ///< it waits for its device to come back
    std::string portName;         ///< what the owner's start noted; "" when none
    std::string devicePath;
    std::string pointerBackend;
    std::string pointerReason;
    /// Not "" when the shared data stayed locked for a second (nothing else is filled in):
    /// who holds it, for a person to read.
    std::string busy;
};

/// Copies the shared data under its lock, so that no open or close is seen half done; gives up
/// after a second (see `busy`).
DriverSnapshot TakeDriverSnapshot(pembrix::PembrixShared &shared);

/// True while process `pid` exists (also when it belongs to another user).
bool ProcessExists(int32_t pid);

/// "stopped" for a process stopped by a signal or a debugger, else "alive".
const char *AliveOrStopped(int32_t pid);

} // namespace rctl
