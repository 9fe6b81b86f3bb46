// SPDX-License-Identifier: MIT
// What `rctl monitor` prints for each notice the remote control driver posts to it: pure, so
// that the tests drive it with tables of notices.
#pragma once

#include "tools/rctl/names/keymap_names.h"

#include <cstdint>
#include <map>
#include <string>

namespace rctl {

/// Turns notices into lines (without the time). A key's command comes as two notices, its key
/// code word first (a registration with the key-word filter) and its command word second, so
/// that the line can name both; a repeat is a pressed word told again while its key is held.
class NoticeText {
public:
    explicit NoticeText(KeymapNames names) : names_(std::move(names)) {}

    /// A key code word of device `index`: kept for the command notice that follows it.
    void NoteKeyWord(uint16_t index, uint16_t word);
    /// The key code word alone (--keywords): "device 0  key 0x05 digit 5  pressed".
    std::string KeyWord(uint16_t index, uint16_t word);
    /// A command word, with the key noted before it:
    /// "device 0  key 0x0c volume up     command 300          repeat".
    std::string Command(uint16_t index, uint16_t word);
    /// A mode notice: a mode selected in any process (wParam the mode), or a mode-switch key's
    /// press (wParam its command word, bit 15 set).
    std::string Mode(uint16_t index, uint32_t wParam) const;
    /// A device arrival or removal: wParam the low 16 bits of its handle, lParam 1 or 0.
    std::string DeviceChange(uint32_t wParam, int32_t lParam) const;
    /// A speed percent set on a device: wParam the selector.
    std::string Speed(uint32_t selector) const;

    /// "2 (music)", "256 (any)", or the number alone for a mode without a name.
    std::string ModeName(int16_t mode) const;

private:
    struct Held {
        uint16_t keyWord = 0;   // the key word last noted
        const char *phase = ""; // what it was: pressed, repeat or released
    };
    std::string KeyText(uint16_t word) const;
    const char *PhaseOf(uint16_t index, uint16_t word);

    KeymapNames names_;
    std::map<uint16_t, uint16_t> pressed_; // per device, the pressed key word still held
    std::map<uint16_t, Held> noted_;       // per device, the key word noted for its command
};

} // namespace rctl
