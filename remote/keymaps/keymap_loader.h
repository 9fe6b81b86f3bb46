// SPDX-License-Identifier: MIT
// Loading a device's keymap file into its record.
#pragma once

#include "remote/keymaps/keymap_fields.h"
#include "remote/keymaps/keymap_name.h"
#include "remote/lists/block_allocator.h"

#include <cstdint>
#include <string>
#include <vector>

namespace ravonel {

/// What the loader reaches outside the device record.
struct KeymapEnvironment {
    HardwareKeySource &keys;                     ///< the receiver driver's hardware key query
    std::string directory;                       ///< where keymap files lie: `ModuleDirectory()`
    BlockAllocator &allocator = HeapAllocator(); ///< for the image and the delay tables
    /// Searched before `directory` (see `KeymapPlaces`): libravonel gives the user's and the
    /// system's override directories; none by default.
    std::vector<std::string> overrides = {};
    /// When given, receives the files passed over in the search, each "PATH: why".
    std::vector<std::string> *passedOver = nullptr;
};

/// Loads the keymap of device `index`: asks for its hardware key, opens the file named from it
/// (or else "ravonel.bin") in the first place of the search that has one (`OpenKeymapFile`),
/// reads the whole image and builds the delay tables. `device.fileDirectory` says where it
/// was.
/// RCTL_OK; RCTL_ERR_KEYMAP (-14) when no file opens (only a regular file does) or the image is
/// empty, unreadable or read short, longer than 65,535 bytes, shorter than its tables or
/// without the end-of-modes word; RCTL_ERR_NOMEM (-1) when a block cannot be had or the keymap
/// has no keys. Blocks already taken stay in the record, whose destruction frees them. On
/// failure `problem` (when given) says why, naming the file.
int32_t LoadKeymap(KeymapFields &device, uint16_t index, const KeymapEnvironment &env,
                   std::string *problem = nullptr);

/// The steps of `LoadKeymap` after the read: checks the `size`-byte image in `image`, takes it
/// into the record, points the table fields into it and builds the delay tables. Same results.
int32_t AdoptKeymapImage(KeymapFields &device, MemoryBlock image, size_t size,
                         BlockAllocator &allocator);

/// True when one of the K commands of the first mode row equals `command` (as a 16-bit value).
/// Looks at the first row whatever the active mode.
bool KeymapHasCommand(const KeymapFields &device, uint32_t command);

} // namespace ravonel
