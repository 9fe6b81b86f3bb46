#include "platform/pointer/uinput_events.h"

#include "platform/pointer/pointer_sink.h"

#include <linux/input-event-codes.h>

namespace platform {

namespace {

struct ButtonFlags {
    uint32_t down;
    uint32_t up;
    uint16_t code;
};

constexpr ButtonFlags kButtons[] = {
    {MOUSEEVENTF_LEFTDOWN, MOUSEEVENTF_LEFTUP, BTN_LEFT},
    {MOUSEEVENTF_RIGHTDOWN, MOUSEEVENTF_RIGHTUP, BTN_RIGHT},
    {MOUSEEVENTF_MIDDLEDOWN, MOUSEEVENTF_MIDDLEUP, BTN_MIDDLE},
};

} // namespace

size_t MapMouseEventToUinput(uint32_t flags, int32_t dx, int32_t dy, UinputEvent *out)
{
    size_t n = 0;
    if (flags & MOUSEEVENTF_MOVE) {
        if (dx != 0)
            out[n++] = {EV_REL, REL_X, dx};
        if (dy != 0)
            out[n++] = {EV_REL, REL_Y, dy};
    }
    bool clicked = false;
    for (const ButtonFlags &b : kButtons) {
        if (flags & b.down)
            out[n++] = {EV_KEY, b.code, 1};
        else if (flags & b.up)
            out[n++] = {EV_KEY, b.code, 0};
        clicked = clicked || ((flags & b.down) && (flags & b.up));
    }
    if (n == 0)
        return 0;
    out[n++] = {EV_SYN, SYN_REPORT, 0};

    // A press and a release of one button in one report would cancel out for many readers of
    // the device; the release goes in a report of its own, after the press.
    if (clicked) {
        for (const ButtonFlags &b : kButtons) {
            if ((flags & b.down) && (flags & b.up))
                out[n++] = {EV_KEY, b.code, 0};
        }
        out[n++] = {EV_SYN, SYN_REPORT, 0};
    }
    return n;
}

} // namespace platform
