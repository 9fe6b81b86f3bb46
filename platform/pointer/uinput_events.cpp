// SPDX-License-Identifier: MIT
#include "platform/pointer/uinput_events.h"

#include <linux/input-event-codes.h>

namespace platform {

namespace {

struct ButtonCode {
    uint32_t bit;
    uint16_t code;
};

constexpr ButtonCode kButtons[] = {
    {kLeftButton, BTN_LEFT},
    {kRightButton, BTN_RIGHT},
    {kMiddleButton, BTN_MIDDLE},
};

} // namespace

size_t MapPointerInputToUinput(const PointerInput &input, UinputEvent *out)
{
    size_t n = 0;
    if (input.dx != 0)
        out[n++] = {EV_REL, REL_X, input.dx};
    if (input.dy != 0)
        out[n++] = {EV_REL, REL_Y, input.dy};
    const uint32_t clicked = input.pressed & input.released;
    for (const ButtonCode &b : kButtons) {
        if (input.pressed & b.bit)
            out[n++] = {EV_KEY, b.code, 1};
        else if (input.released & b.bit)
            out[n++] = {EV_KEY, b.code, 0};
    }
    if (n == 0)
        return 0;
    out[n++] = {EV_SYN, SYN_REPORT, 0};

    // A press and a release of one button in one report would cancel out for many readers of
    // the device; the release goes in a report of its own, after the press.
    if (clicked & kPointerButtons) {
        for (const ButtonCode &b : kButtons) {
            if (clicked & b.bit)
                out[n++] = {EV_KEY, b.code, 0};
        }
        out[n++] = {EV_SYN, SYN_REPORT, 0};
    }
    return n;
}

} // namespace platform
