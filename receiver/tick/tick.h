// SPDX-License-Identifier: MIT
// The periodic tick: turns what the decoder accepted into pointer input and key code words.
#pragma once

#include <atomic>
#include <cstdint>

namespace platform {
class PointerSink;
}

namespace pembrix {

class ScanCodeSink;
class StandbyWindows;
struct DriverSettings;
struct ReceiverState;

/// The four steps of every tick, in the order they run.
enum class TickStep : uint8_t {
    PointerTick,
    KeyTick,
    EmitPointerEvent,
    EmitKeyEvent
};

/// Watches the tick from inside, after each step; for tools and tests. Runs on the timer thread
/// and must neither block nor allocate.
class TickObserver {
public:
    virtual ~TickObserver() = default;
    /// Called after `step` has run on `rs`.
    virtual void OnTickStep(TickStep step, const ReceiverState &rs) = 0;
};

/// Where a tick's results go. Any of them may be null: that output is dropped while the
/// bookkeeping runs the same way.
struct TickOutputs {
    platform::PointerSink *pointer = nullptr; ///< injected pointer events
    StandbyWindows *windows = nullptr;        ///< the window service, for the standby window
    const std::atomic<uint32_t> *standbyWindow = nullptr; ///< the shared standby window handle
    ScanCodeSink *keys = nullptr;                         ///< key code words for the client windows
};

/// Runs the four steps of one tick on `rs`, in order, telling `observer` (may be null).
void RunTickSteps(ReceiverState &rs, const DriverSettings &settings, const TickOutputs &out,
                  TickObserver *observer);

/// True when a quiet tick (no code ready) would change nothing that shows: no pressed key word
/// waits for its release, no event is pending, and the idle count of the pointer half is at its
/// ceiling. Quiet ticks then go on changing only `keyQuietTicks`, which is read only while a
/// key word is pressed, and a key word is pressed only by a ready tick, which restarts it. So
/// while the decoder raises no code, such ticks may be left out.
bool TickSettled(const ReceiverState &rs);

} // namespace pembrix
