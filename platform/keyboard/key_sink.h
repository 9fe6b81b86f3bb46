// SPDX-License-Identifier: MIT
// Where the keys of the remote go as the system's key events: a virtual keyboard, or an X
// server.
#pragma once

#include <cstdint>

namespace platform {

/// What happens to a key: the values of the kernel's key events.
enum class KeyValue : int32_t {
    Released = 0,
    Pressed = 1,
    Repeated = 2
};

/// A destination for key events, named by the kernel's key codes (linux/input-event-codes.h).
class KeySink {
public:
    virtual ~KeySink() = default;
    /// Sends one key event; it reaches the system at once.
    virtual void Key(uint16_t code, KeyValue value) = 0;
};

} // namespace platform
