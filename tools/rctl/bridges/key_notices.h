// SPDX-License-Identifier: MIT
// The remote's keys as an application of the remote control driver sees them: each press,
// auto-repeat and release of a device, from the two notices the driver posts for it. Pure, so
// that the tests drive it with tables of notices.
#pragma once

#include <cstdint>
#include <map>
#include <optional>

namespace rctl {

/// What happened to a key.
enum class KeyPhase {
    Pressed,
    Repeated,
    Released
};

/// One press, auto-repeat or release of a device's key.
struct RemoteKeyEvent {
    uint16_t device = 0;  ///< the receiver driver's device index
    uint16_t code = 0;    ///< the key code, without the pressed bit
    uint16_t command = 0; ///< the command of the active mode row, without the pressed bit
    KeyPhase phase = KeyPhase::Pressed;
    uint32_t repeats = 0; ///< 0 for the press, then 1, 2, ... for each auto-repeat
};

/// Pairs the key code word and the command word the driver posts for each key event (a
/// registration with the key-word filter made before the one for commands, so the key word
/// comes first). A repeat is a pressed word told again while its key is held.
class KeyNotices {
public:
    /// A key code word of `device`: kept for the command word that follows it.
    void NoteKeyWord(uint16_t device, uint16_t word);
    /// The command word that follows a key word: the event, or nothing when no key word came
    /// before it.
    std::optional<RemoteKeyEvent> Command(uint16_t device, uint16_t word);

private:
    struct DeviceKeys {
        uint16_t heldWord = 0; // the pressed key word still held, 0 for none
        uint32_t repeats = 0;
        std::optional<RemoteKeyEvent> noted;
    };
    std::map<uint16_t, DeviceKeys> devices_;
};

} // namespace rctl
