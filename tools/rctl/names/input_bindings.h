// SPDX-License-Identifier: MIT
// What each key of a keymap source sends in each mode: its input key (the kernel's key code of
// its `input` name) and the one-word button name it goes by for clients of `rctl lircd`.
#pragma once

#include "remote/keymap_source/keymap_source.h"

#include <cstdint>
#include <map>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace rctl {

/// A key in one mode.
struct InputBinding {
    uint16_t input = 0; ///< the kernel's key code; 0 when the key sends no input key
    std::string button; ///< its input name (KEY_VOLUMEUP), else its name in one word
};

/// `text` as one word: blanks, control characters and bytes outside ASCII become '_'; empty
/// text becomes "_".
std::string OneWord(std::string_view text);

/// The bindings of every key and mode of a keymap source.
class InputBindings {
public:
    /// The bindings `keymap` gives (a well-formed source: its input names are known).
    static InputBindings From(const keymap_source::KeymapSource &keymap);

    /// The binding of key `code` in the mode whose row gives it `command`. When several modes
    /// give that command, the one of `mode` (the device's mode) if it is one of them, else the
    /// first; when none does (another keymap than the device's), the row of `mode`, else the
    /// first row. Null for a code the keymap lacks.
    const InputBinding *Find(uint16_t code, uint16_t command, int16_t mode) const;

    /// Every input key any binding sends, each once, in increasing order.
    std::vector<uint16_t> InputKeys() const;
    /// Every key code with each different button name it has, in key order.
    std::vector<std::pair<uint16_t, std::string>> Buttons() const;
    /// The device name the source gives.
    const std::string &device() const { return device_; }

private:
    struct Row {
        int16_t mode;
        uint16_t command;
        InputBinding binding;
    };
    std::string device_;
    std::vector<uint16_t> order_;               // key codes in source order
    std::map<uint16_t, std::vector<Row>> rows_; // per key code, one row per mode
};

} // namespace rctl
