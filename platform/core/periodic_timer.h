// Periodic timers whose callbacks run on a dedicated real-time thread, and may rest while they
// have nothing to do.
#pragma once

#include "platform/core/thread.h"

#include <atomic>
#include <cstdint>

namespace platform {

/// Callback of a periodic timer: timer id, message (always 0), the user value given at start,
/// and two reserved values (always 0).
using TimerCallback = void (*)(uint32_t timerId, uint32_t message, uintptr_t user,
                               uintptr_t reserved1, uintptr_t reserved2);

/// Lets a periodic timer rest while its callbacks would change nothing: its kernel timer is
/// disarmed and its thread sleeps without a deadline until Resume(). Belongs to the timer's
/// owner, who keeps it until the timer has been killed; one per running timer.
///
/// Rest() and Resume() are sequentially consistent. So a callback that rests and then looks at
/// what a producer stores (sequentially consistent) before it calls Resume() either sees the
/// store, or is resumed by that producer: nothing the producer hands over is left unseen.
class TimerRest {
public:
    /// From the timer's callback only: no callback follows this one until Resume(). Does
    /// nothing once the timer is being killed.
    void Rest();
    /// From any thread: when the timer rests, its next callback runs at once, and the period
    /// counts from then on. True when it rested. Never blocks, takes no lock and allocates
    /// nothing (one futex wake when it rested), so time-critical threads may call it.
    bool Resume();
    /// True while the timer rests.
    bool Resting() const { return state_.load(std::memory_order_seq_cst) == kResting; }

    /// For the timer's thread: where the timer stands.
    enum State : uint32_t {
        kRunning,  ///< callbacks every period
        kResting,  ///< no callback until Resume()
        kResumed,  ///< a callback is due at once
        kStopping, ///< the timer is being killed
    };
    /// For the timer's thread: the word it waits on while resting.
    std::atomic<uint32_t> &StateWord() { return state_; }

private:
    std::atomic<uint32_t> state_{kRunning};
};

/// How a periodic timer runs, beside its period.
struct PeriodicTimerOptions {
    /// The SCHED_FIFO priority of the timer's thread (0: the default scheduler); see
    /// SetRealtimePriority.
    int priority = kDefaultRealtimePriority;
    /// Lets the timer rest (null: it never does).
    TimerRest *rest = nullptr;
};

/// Starts a periodic timer that calls `callback` every `periodMs` milliseconds, first one period
/// from now, on a thread of its own at the priority `options` asks for where allowed. Deadlines
/// are absolute, so the period does not drift; a tick that could not run in time is folded into
/// the next one rather than run twice. `resolutionMs` is accepted for the caller's documentation
/// of its needs; the kernel's high-resolution timer is always used. Returns the timer's id
/// (never 0), or 0 when the timer cannot be created (period 0, no thread, no timer descriptor).
uint32_t StartPeriodicTimer(uint32_t periodMs, uint32_t resolutionMs, TimerCallback callback,
                            uintptr_t user, const PeriodicTimerOptions &options = {});

/// Stops a timer, also while it rests. Callbacks of one timer never overlap, and once this
/// returns no callback of the timer runs any more. Called from the timer's own callback, the
/// running callback finishes and none follows. Returns false for an id that names no running
/// timer.
bool KillPeriodicTimer(uint32_t timerId);

} // namespace platform
