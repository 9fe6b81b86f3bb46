// SPDX-License-Identifier: MIT
// The remote control driver's shared state as one moment shows it, for `rctl status` and
// `rctl mode`: the process slots with their windows, processes, device entries and modes.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace ravonel {
struct RctlShared;
}

namespace rctl {

/// A taken process slot.
struct RemoteSlot {
    int slot = 0;
    uint32_t window = 0; ///< the process's driver window
    uint32_t device = 0; ///< its device entry; 0 when it has no device
    int32_t process = 0; ///< the process that took the slot
    int16_t mode = 0;    ///< the mode of its device entry
};

/// The shared record of the remote control driver at one moment.
struct RemoteSnapshot {
    uint16_t attachCount = 0;
    int16_t currentMode = 0;
    std::vector<RemoteSlot> slots; ///< the taken slots, in slot order
    /// Not "" when the record stayed locked for a second (nothing else is filled in): who
    /// holds it, for a person to read.
    std::string busy;
};

/// Copies the shared record under its lock; gives up after a second (see `busy`).
RemoteSnapshot TakeRemoteSnapshot(ravonel::RctlShared &shared);

/// True while the slot's window is live: its process has not died without detaching.
bool SlotIsLive(const RemoteSlot &slot);

/// "process 1234, alive", or how a dead one went and that its slot is free.
std::string DescribeSlotProcess(const RemoteSlot &slot);

} // namespace rctl
