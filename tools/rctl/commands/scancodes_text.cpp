// SPDX-License-Identifier: MIT
#include "tools/rctl/commands/scancodes_text.h"

#include "pembrix/pembrix.h"

#include <cstdio>

namespace rctl {

// Turns the raw numbers of a key message and a pointer event into short texts for people. The two
// functions share no state and keep nothing between calls. The low byte of the key word is the key
// code and WMD_KEY_PRESSED tells press from release, so word 8005 reads as key 0x05.
std::string DescribeKeyWord(uint32_t device, uint32_t word)
{
    char text[80];
    std::snprintf(text, sizeof text, "key 0x%02x %-9s(word %04x, device %u)", word & 0xffu,
                  (word & WMD_KEY_PRESSED) ? "pressed" : "released", word & 0xffffu, device);
    return text;
}

// Only buttons whose state differs are named, so a button held through a motion is not repeated.
// An event with no motion and no button change gives an empty string.
std::string DescribePointerEvent(const SeenPointerEvent &event)
{
    static constexpr const char *kButtons[] = {"left", "right", "middle"};
    std::string text;
    if (event.dx != 0 || event.dy != 0) {
        char motion[40];
        std::snprintf(motion, sizeof motion, "move %+d %+d", event.dx, event.dy);
        text = motion;
    }
    // XOR leaves the bits that changed: buttons 1 after lastButtons 2 gives 3, hence "left down,
    // right up".
    const uint32_t changed = event.buttons ^ event.lastButtons;
    for (uint32_t bit = 0; bit < 3; ++bit) {
        if ((changed & (1u << bit)) == 0)
            continue;
        if (!text.empty())
            text += ", ";
        text += kButtons[bit];
        text += (event.buttons & (1u << bit)) ? " down" : " up";
    }
    return text;
}

} // namespace rctl
