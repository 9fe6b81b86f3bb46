// SPDX-License-Identifier: MIT
#include "receiver/pointer/pointer_emit.h"

#include "platform/pointer/pointer_sink.h"
#include "receiver/pointer/pointer_buttons.h"
#include "receiver/pointer/pointer_event.h"
#include "receiver/pointer/pointer_standby.h"

namespace pembrix {

namespace {

// The motion and the button edges of the built event.
platform::PointerInput InputOf(const PointerEvent &pe)
{
    // XOR leaves only the buttons that differ. With `lastButtons` 1 and `buttons` 2, `changed` is
    // 3, so bit 1 counts as pressed and bit 0 as released, both in one input.
    const uint32_t changed = (pe.buttons ^ pe.lastButtons) & kButtonBits;
    return {.dx = pe.deltaX,
            .dy = pe.deltaY,
            .pressed = changed & pe.buttons,
            .released = changed & pe.lastButtons};
}

bool HasAnything(const platform::PointerInput &input)
{
    return input.dx != 0 || input.dy != 0 || input.pressed != 0 || input.released != 0;
}

} // namespace

void EmitPointerEvent(PointerEvent &pe, const PointerOutputs &out)
{
    if (pe.pending == 0) {
        // The count has to stop at the limit, because the motion branch below tests for equality
        // with it.
        if (pe.idleTicks < kIdleTicksForActivity)
            ++pe.idleTicks;
        return;
    }

    const platform::PointerInput input = InputOf(pe);
    if (HasAnything(input)) {
        if (out.sink != nullptr)
            out.sink->Inject(input);
        if (pe.buttons != pe.lastButtons) {
            // A press announces activity; letting every button go does not.
            if (pe.buttons != 0)
                NotifyActivity(out.standbyWindow, out.windows);
        } else if (pe.idleTicks == kIdleTicksForActivity) {
            NotifyActivity(out.standbyWindow, out.windows);
            // Only announced motion restarts the count. A button change leaves it alone, so motion
            // on a later event can still announce.
            pe.idleTicks = 0;
        }
    }
    // Both lines run even without a sink, so an edge is consumed once and not reported again on
    // the next event.
    pe.pending = 0;
    pe.lastButtons = pe.buttons;
}

} // namespace pembrix
