// The periodic tick: turns what the decoder accepted into pointer input and key code words.
#pragma once

#include <cstdint>

namespace pembrix {

struct ReceiverState;

/// The four steps of every tick, in the order they run.
enum class TickStep : uint8_t { PointerTick, KeyTick, EmitPointerEvent, EmitKeyEvent };

/// Watches the tick from inside, after each step; for tools and tests. Runs on the timer thread
/// and must neither block nor allocate.
class TickObserver {
public:
    virtual ~TickObserver() = default;
    /// Called after `step` has run on `rs`.
    virtual void OnTickStep(TickStep step, const ReceiverState &rs) = 0;
};

/// Runs the four steps of one tick on `rs`, in order, telling `observer` (may be null).
void RunTickSteps(ReceiverState &rs, TickObserver *observer);

} // namespace pembrix
