// Periodic timers whose callbacks run on a dedicated real-time thread.
#pragma once

#include <cstdint>

namespace platform {

/// Callback of a periodic timer: timer id, message (always 0), the user value given at start,
/// and two reserved values (always 0).
using TimerCallback = void (*)(uint32_t timerId, uint32_t message, uintptr_t user,
                               uintptr_t reserved1, uintptr_t reserved2);

/// Starts a periodic timer that calls `callback` every `periodMs` milliseconds, first one period
/// from now, on a thread of its own at time-critical priority where allowed. Deadlines are
/// absolute, so the period does not drift; a tick that could not run in time is folded into the
/// next one rather than run twice. `resolutionMs` is accepted for the caller's documentation of
/// its needs; the kernel's high-resolution timer is always used. Returns the timer's id
/// (never 0), or 0 when the timer cannot be created (period 0, no thread, no timer descriptor).
uint32_t StartPeriodicTimer(uint32_t periodMs, uint32_t resolutionMs, TimerCallback callback,
                            uintptr_t user);

/// Stops a timer. Callbacks of one timer never overlap, and once this returns no callback of the
/// timer runs any more. Called from the timer's own callback, the running callback finishes and
/// none follows. Returns false for an id that names no running timer.
bool KillPeriodicTimer(uint32_t timerId);

} // namespace platform
