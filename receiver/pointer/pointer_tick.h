// SPDX-License-Identifier: MIT
// PointerTick: the pointer half of the receiver's periodic tick.
#pragma once

#include "receiver/pointer/pointer_motion.h"

#include <cstdint>

namespace pembrix {

struct DriverSettings;
struct ReceiverState;

/// Turns the code the decoder accepted, if any, into the pointer event of this tick: a motion
/// code is scaled into `deltaX`, `deltaY`; a button code sets `buttons`; both make the event
/// pending. Any other code resets the motion state. `phase` is the library's `vectorPhase`;
/// tests pass their own to start from a known phase.
void PointerTick(ReceiverState &rs, const DriverSettings &settings, uint32_t &phase = vectorPhase);

} // namespace pembrix
