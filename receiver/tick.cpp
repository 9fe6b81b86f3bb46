#include "receiver/tick.h"

#include "receiver/receiver_state.h"

namespace pembrix {

namespace {

// The pointer and key halves are filled in by their own files as they are built; until then a
// step only reports that it ran.
void PointerTick(ReceiverState &) {}
void KeyTick(ReceiverState &) {}
void EmitPointerEvent(ReceiverState &) {}
void EmitKeyEvent(ReceiverState &) {}

void Report(TickObserver *observer, TickStep step, const ReceiverState &rs)
{
    if (observer != nullptr)
        observer->OnTickStep(step, rs);
}

} // namespace

void RunTickSteps(ReceiverState &rs, TickObserver *observer)
{
    PointerTick(rs);
    Report(observer, TickStep::PointerTick, rs);
    KeyTick(rs);
    Report(observer, TickStep::KeyTick, rs);
    EmitPointerEvent(rs);
    Report(observer, TickStep::EmitPointerEvent, rs);
    EmitKeyEvent(rs);
    Report(observer, TickStep::EmitKeyEvent, rs);
}

} // namespace pembrix
