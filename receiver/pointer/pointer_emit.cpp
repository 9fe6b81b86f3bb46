#include "receiver/pointer/pointer_emit.h"

#include "platform/pointer/pointer_sink.h"
#include "receiver/pointer/pointer_buttons.h"
#include "receiver/pointer/pointer_event.h"
#include "receiver/pointer/pointer_standby.h"

namespace pembrix {

namespace {

uint32_t EventFlags(const PointerEvent &pe)
{
    uint32_t flags = 0;
    if (pe.deltaX != 0 || pe.deltaY != 0)
        flags |= platform::MOUSEEVENTF_MOVE;
    const uint32_t changed = pe.buttons ^ pe.lastButtons;
    for (const ButtonFlags &b : kButtonFlags) {
        if (changed & b.bit)
            flags |= (pe.buttons & b.bit) ? b.down : b.up;
    }
    return flags;
}

} // namespace

void EmitPointerEvent(PointerEvent &pe, const PointerOutputs &out)
{
    if (pe.pending == 0) {
        if (pe.idleTicks < kIdleTicksForActivity)
            ++pe.idleTicks;
        return;
    }

    const uint32_t flags = EventFlags(pe);
    if (flags != 0) {
        if (out.sink != nullptr)
            out.sink->MouseEvent(flags, pe.deltaX, pe.deltaY);
        if (pe.buttons != pe.lastButtons) {
            // A press announces activity; letting every button go does not.
            if (pe.buttons != 0)
                NotifyActivity(out.standbyWindow, out.windows);
        } else if (pe.idleTicks == kIdleTicksForActivity) {
            NotifyActivity(out.standbyWindow, out.windows);
            pe.idleTicks = 0;
        }
    }
    pe.pending = 0;
    pe.lastButtons = pe.buttons;
}

} // namespace pembrix
