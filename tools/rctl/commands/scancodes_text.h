// SPDX-License-Identifier: MIT
// What `rctl scancodes` prints for a key code word and a pointer event: pure.
#pragma once

#include <cstdint>
#include <string>

namespace rctl {

/// One pointer event as the tick injects it: motion and the buttons before and after (bits 0
/// left, 1 right, 2 middle).
struct SeenPointerEvent {
    int32_t dx = 0;
    int32_t dy = 0;
    uint32_t buttons = 0;
    uint32_t lastButtons = 0;
};

/// "key 0x05 pressed   (word 8005, device 0)" for a WM_WMD_SCANCODE's parameters.
std::string DescribeKeyWord(uint32_t device, uint32_t word);

/// "move +3 -1", "left down", "move +2 +0, right up": what the event does.
std::string DescribePointerEvent(const SeenPointerEvent &event);

} // namespace rctl
