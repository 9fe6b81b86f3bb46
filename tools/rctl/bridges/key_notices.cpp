// SPDX-License-Identifier: MIT
#include "tools/rctl/bridges/key_notices.h"

#include "ravonel/ravonel.h"

namespace rctl {

namespace {

constexpr uint16_t kCodeBits = RCTL_PRESSED - 1; // a word without its pressed bit

} // namespace

void KeyNotices::NoteKeyWord(uint16_t device, uint16_t word)
{
    // The first word from a device creates its entry here, so no device needs registering
    // beforehand.
    DeviceKeys &keys = devices_[device];
    RemoteKeyEvent event;
    event.device = device;
    event.code = word & kCodeBits;
    if (!(word & RCTL_PRESSED)) {
        event.phase = KeyPhase::Released;
        // With no word held, the next press of the same key counts as a new press. Press, press,
        // press, release gives Pressed, Repeated with 1, Repeated with 2, Released.
        keys.heldWord = 0;
    } else if (keys.heldWord == word) {
        event.phase = KeyPhase::Repeated;
        event.repeats = ++keys.repeats;
    } else {
        keys.heldWord = word;
        keys.repeats = 0;
    }
    // A key word whose command word never came is overwritten here.
    keys.noted = event;
}

std::optional<RemoteKeyEvent> KeyNotices::Command(uint16_t device, uint16_t word)
{
    auto it = devices_.find(device);
    if (it == devices_.end() || !it->second.noted)
        return std::nullopt;
    RemoteKeyEvent event = *it->second.noted;
    // One key word answers one command word; a second command word gets nothing.
    it->second.noted.reset();
    event.command = word & kCodeBits;
    return event;
}

} // namespace rctl
