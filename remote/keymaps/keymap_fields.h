// SPDX-License-Identifier: MIT
// The keymap fields of a remote device record: the file image with pointers to its tables, and
// the two delay tables in milliseconds derived from it. The device record embeds them.
#pragma once

#include "remote/lists/block_allocator.h"

#include <bit>
#include <cstdint>
#include <string>

namespace ravonel {

// The tables are read in place as 16-bit words; the file's words are little-endian.
static_assert(std::endian::native == std::endian::little, "keymap images are read in place");

/// Filled by `LoadKeymap`; the image stays as read, only the delay tables change afterwards.
struct KeymapFields {
    char hardwareKey[24] = {}; ///< the receiver driver's key for the device, NUL-terminated
    char fileName[16] = {};    ///< the keymap file tried last: at most 8 characters and ".bin"
    std::string fileDirectory; ///< where `fileName` was found (or last looked for), with a '/'
    MemoryBlock keymapMemory;  ///< the whole file image
    const uint8_t *keymap = nullptr;     ///< the image
    const uint16_t *modeTable = nullptr; ///< the mode rows (byte 60)
    const uint16_t *modeRow =
        nullptr; ///< the K commands of the active row; the first after loading
    const uint16_t *keyCodes = nullptr;  ///< the key code each key answers to
    const uint16_t *keyFlags = nullptr;  ///< KEY_REPEAT, KEY_MODESWITCH per key
    const uint8_t *keyDelays = nullptr;  ///< per key: repeat interval, initial delay (50 ms units)
    uint16_t keyCount = 0;               ///< K
    MemoryBlock delayMemory;             ///< K·8 bytes: both delay tables
    uint32_t *initialDelays = nullptr;   ///< K initial delays in ms
    uint32_t *repeatIntervals = nullptr; ///< K repeat intervals in ms
    int32_t initialDelayPercent = 100;   ///< speed percent of the initial delays
    int32_t repeatIntervalPercent = 100; ///< speed percent of the repeat intervals
};

} // namespace ravonel
