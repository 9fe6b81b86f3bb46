// SPDX-License-Identifier: MIT
// The motion steps of the pointer half: direction lookup, ramp, level, resolution and speed.
#pragma once

#include <cstdint>

namespace pembrix {

struct DriverSettings;
struct ReceiverState;

/// Which of a direction's two vectors the next motion code uses (1: `vectorA`, 0: `vectorB`).
/// One per loaded library, 0 at load, flipped by every motion code and never reset, not even by
/// a restart of the receiver. Only the tick touches it, and ticks never overlap.
extern uint32_t vectorPhase;

/// Clears the motion being built, the ramp count and every remainder; buttons, idle count,
/// `pending` and `vectorPhase` stay as they are.
void ResetPointerMotion(ReceiverState &rs);

/// Puts the direction of motion code `code` into `deltaX`, `deltaY`, choosing the vector by
/// `phase`, then flips `phase`.
void LookupDirection(ReceiverState &rs, uint8_t code, uint32_t &phase);

/// The ramp factor, in eighths, for `repeatCount` held codes: the gentle ramp when `mouseSpeed`
/// is not 0, else the steep one.
int32_t RampFactor(uint32_t repeatCount, int32_t mouseSpeed);

/// Counts the code toward the ramp, then applies the ramp, level and resolution steps to the
/// looked-up direction, each with its own remainders.
void ScaleMotion(ReceiverState &rs, uint8_t code, const DriverSettings &settings);

/// The last step: the speed factors, in fiftieths, each axis with its own remainder.
void ApplySpeed(ReceiverState &rs);

} // namespace pembrix
