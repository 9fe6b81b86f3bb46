// SPDX-License-Identifier: MIT
// RemoteDevice: one remote control device of this process, with its keymap, mode, repeat fields,
// speed percents and the registrations made for it.
#pragma once

#include "remote/keymaps/keymap_fields.h"
#include "remote/lists/ptr_list.h"

#include <cstdint>

namespace ravonel {

/// A device record. The keymap fields (image, tables, delay tables, percents) come from
/// `KeymapFields`; a record on the device list always has its keymap loaded.
struct RemoteDevice : KeymapFields {
    RemoteDevice(uint16_t deviceIndex, int16_t initialMode, BlockAllocator &allocator)
        : notifyList(2, allocator), index(deviceIndex), mode(initialMode)
    {
    }

    PtrList notifyList;               ///< NotifyRecords of kinds 0 to 2 made for this device; owned
    uint16_t index;                   ///< the receiver driver's number for the device
    uint32_t handle = 0;              ///< what applications name it by (the device handle table)
    bool absent = false;              ///< from a departure report until an arrival or the purge
    int16_t mode;                     ///< the current mode id; seeded from the shared current mode
    uint16_t repeatCommand = 0;       ///< command of the repeating key, while this device repeats
    uint16_t repeatFlags = 0;         ///< that key's flags
    uint32_t currentInitialDelay = 0; ///< ms, copied when a repeat starts
    uint32_t currentRepeatInterval = 0; ///< ms, copied when a repeat starts
};

} // namespace ravonel
