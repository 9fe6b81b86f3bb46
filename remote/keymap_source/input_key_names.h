// SPDX-License-Identifier: MIT
// The kernel's names of input keys (KEY_VOLUMEUP, KEY_5, ...) and their codes, as
// linux/input-event-codes.h defines them; the build reads them from that header.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string_view>

namespace keymap_source {

/// One name of the header: a key's own name, or an alias of another name (KEY_ZOOM for
/// KEY_FULL_SCREEN).
struct InputKeyEntry {
    const char *name;
    uint16_t code;
    bool alias;
};

/// Every name, in the header's order.
extern const InputKeyEntry kInputKeyEntries[];
extern const size_t kInputKeyEntryCount;

/// The code of a kernel key name (exact, case-sensitive; aliases too); nothing for any other
/// text, KEY_RESERVED and the bounds KEY_MAX and KEY_CNT included.
std::optional<uint16_t> InputKeyCode(std::string_view name);

/// The kernel's own name of a key code (not an alias), or null when the header has none.
const char *InputKeyName(uint16_t code);

} // namespace keymap_source
