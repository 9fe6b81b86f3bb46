// SPDX-License-Identifier: MIT
#include "receiver/tick/tick.h"

#include "receiver/decoding/key_event.h"
#include "receiver/pointer/pointer_emit.h"
#include "receiver/pointer/pointer_tick.h"
#include "receiver/receiver_state.h"
#include "receiver/tick/key_tick.h"

namespace pembrix {

namespace {

// Shows the observer the state each step leaves: a newly pressed key is still pending after
// KeyTick and no longer so after EmitKeyEvent.
void Report(TickObserver *observer, TickStep step, const ReceiverState &rs)
{
    if (observer != nullptr)
        observer->OnTickStep(step, rs);
}

} // namespace

void RunTickSteps(ReceiverState &rs, const DriverSettings &settings, const TickOutputs &out,
                  TickObserver *observer)
{
    PointerTick(rs, settings);
    Report(observer, TickStep::PointerTick, rs);
    // Runs before EmitKeyEvent, so a word built here is posted within the same tick.
    KeyTick(rs);
    Report(observer, TickStep::KeyTick, rs);

    PointerOutputs pointer;
    pointer.sink = out.pointer;
    pointer.windows = out.windows;
    // Loaded anew on each tick to follow changes by other processes. Relaxed order is enough for a
    // single handle that guards no other data.
    pointer.standbyWindow =
        out.standbyWindow ? out.standbyWindow->load(std::memory_order_relaxed) : 0;
    EmitPointerEvent(rs.pointerEvent, pointer);
    Report(observer, TickStep::EmitPointerEvent, rs);
    EmitKeyEvent(rs.keyEvent, out.keys);
    Report(observer, TickStep::EmitKeyEvent, rs);
}

bool TickSettled(const ReceiverState &rs)
{
    // The pressed bit is tested besides `pending` because a word already posted as pressed still
    // needs quiet ticks to reach its release.
    return (rs.keyEvent.keyWord & kKeyPressedBit) == 0 && rs.keyEvent.pending == 0 &&
           rs.pointerEvent.pending == 0 && rs.pointerEvent.idleTicks >= kIdleTicksForActivity;
}

} // namespace pembrix
