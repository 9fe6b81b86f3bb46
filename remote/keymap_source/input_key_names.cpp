// SPDX-License-Identifier: MIT
#include "remote/keymap_source/input_key_names.h"

namespace keymap_source {

// Linear scans of the kernel key table turn an exact name into its code and a code into its name.
std::optional<uint16_t> InputKeyCode(std::string_view name)
{
    for (size_t i = 0; i < kInputKeyEntryCount; ++i) {
        if (name == kInputKeyEntries[i].name)
            return kInputKeyEntries[i].code;
    }
    return std::nullopt;
}

const char *InputKeyName(uint16_t code)
{
    for (size_t i = 0; i < kInputKeyEntryCount; ++i) {
        // An alias shares its code with another name, so it is skipped here.
        if (kInputKeyEntries[i].code == code && !kInputKeyEntries[i].alias)
            return kInputKeyEntries[i].name;
    }
    return nullptr;
}

} // namespace keymap_source
