// SPDX-License-Identifier: MIT
// PointerEvent: the pointer event the tick builds and then injects.
#pragma once

#include <cstdint>

namespace pembrix {

/// The pointer sub-record of the receiver's working record. Written only on the tick.
struct PointerEvent {
    uint32_t lastButtons = 0; ///< button bits as last injected
    int32_t deltaX = 0;       ///< horizontal motion of the event being built; right is positive
    int32_t deltaY = 0;       ///< vertical motion; down is positive
    uint32_t buttons = 0;     ///< current button bits: 0 left, 1 right, 2 middle
    uint32_t idleTicks = 0;   ///< ticks without a pending event since the last motion
                              ///< announcement, saturating at 10
    int32_t rampRemX = 0;     ///< remainder of the ramp step, in eighths
    int32_t rampRemY = 0;
    uint32_t pending = 0; ///< 1: built on this tick, waiting for EmitPointerEvent
};

} // namespace pembrix
