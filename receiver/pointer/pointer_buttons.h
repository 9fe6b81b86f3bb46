// The pointer's three buttons: their bits in the button state, and the event flags that press
// and release each.
#pragma once

#include "platform/pointer/pointer_sink.h"

#include <cstdint>

namespace pembrix {

/// One button: its bit in the button state, and the flags of its press and of its release.
struct ButtonFlags {
    uint32_t bit;
    uint32_t down;
    uint32_t up;
};

/// Left (bit 0), right (bit 1), middle (bit 2).
inline constexpr ButtonFlags kButtonFlags[] = {
    {1u << 0, platform::MOUSEEVENTF_LEFTDOWN, platform::MOUSEEVENTF_LEFTUP},
    {1u << 1, platform::MOUSEEVENTF_RIGHTDOWN, platform::MOUSEEVENTF_RIGHTUP},
    {1u << 2, platform::MOUSEEVENTF_MIDDLEDOWN, platform::MOUSEEVENTF_MIDDLEUP},
};

} // namespace pembrix
