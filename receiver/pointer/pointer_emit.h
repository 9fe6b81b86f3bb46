// SPDX-License-Identifier: MIT
// EmitPointerEvent: injects the pointer event built on this tick and announces activity.
#pragma once

#include <cstdint>

namespace platform {
class PointerSink;
}

namespace pembrix {

class StandbyWindows;
struct PointerEvent;

/// Motion announces activity only once this many idle ticks have gathered since the last
/// announcement; `idleTicks` saturates here.
inline constexpr uint32_t kIdleTicksForActivity = 10;

/// Where the pointer half's output goes. Either pointer may be null: nothing is injected, or
/// nothing is announced, while the bookkeeping runs the same way.
struct PointerOutputs {
    platform::PointerSink *sink = nullptr;
    StandbyWindows *windows = nullptr;
    uint32_t standbyWindow = 0; ///< the shared `StandbyWindow` as read for this tick
};

/// Runs on every tick after both halves have built their events. Without a pending event it
/// only counts an idle tick; with one it injects motion and button edges in one call when there
/// are any, announces activity to the standby window when the rules ask for it, and clears
/// `pending`.
void EmitPointerEvent(PointerEvent &pe, const PointerOutputs &out);

} // namespace pembrix
