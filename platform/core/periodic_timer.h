// SPDX-License-Identifier: MIT
// Periodic timers whose callbacks run on a dedicated real-time thread, and may rest while they
// have nothing to do.
#pragma once

#include "platform/core/thread.h"

#include <atomic>
#include <concepts>
#include <cstdint>
#include <memory>
#include <new>
#include <type_traits>

namespace platform {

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
    bool Resting() const { return state_.load(std::memory_order_seq_cst) == State::Resting; }

    /// For the timer's thread: where the timer stands. 32 bits, so that its thread can wait on
    /// the word with a futex.
    enum class State : uint32_t {
        Running,  ///< callbacks every period
        Resting,  ///< no callback until Resume()
        Resumed,  ///< a callback is due at once
        Stopping, ///< the timer is being killed
    };
    /// For the timer's thread: the word it waits on while resting.
    std::atomic<State> &StateWord() { return state_; }

private:
    std::atomic<State> state_{State::Running};
    static_assert(sizeof(std::atomic<State>) == sizeof(uint32_t) &&
                  std::atomic<State>::is_always_lock_free);
};

/// How a periodic timer runs, beside its period.
struct PeriodicTimerOptions {
    /// The SCHED_FIFO priority of the timer's thread (0: the default scheduler); see
    /// SetRealtimePriority.
    int priority = kDefaultRealtimePriority;
    /// Lets the timer rest (null: it never does).
    TimerRest *rest = nullptr;
};

/// What a periodic timer calls: made once when the timer starts, then called on the timer's
/// thread with the timer's id. StartPeriodicTimer makes one from any callable.
class TimerCallback {
public:
    virtual ~TimerCallback() = default;
    /// One tick of the timer `timerId`.
    virtual void Tick(uint32_t timerId) = 0;
};

/// Starts a periodic timer that calls `callback` every `periodMs` milliseconds, first one period
/// from now, on a thread of its own at the priority `options` asks for where allowed. Deadlines
/// are absolute (the kernel's high-resolution timer), so the period does not drift; a tick that
/// could not run in time is folded into the next one rather than run twice. Takes the
/// callback; returns the timer's id (never 0), or 0 when the timer cannot be created (period 0,
/// no callback, no memory, no thread, no timer descriptor).
uint32_t StartPeriodicTimer(uint32_t periodMs, std::unique_ptr<TimerCallback> callback,
                            const PeriodicTimerOptions &options = {});

/// The same for any callable taking the timer's id, which the timer keeps a copy of: starting
/// allocates, a tick does not. A null function pointer is refused like a missing callback.
template <typename Callable>
requires std::invocable<Callable &, uint32_t> uint32_t
StartPeriodicTimer(uint32_t periodMs, Callable callable, const PeriodicTimerOptions &options = {})
{
    class Call final : public TimerCallback {
    public:
        explicit Call(Callable &&c) : callable_(std::move(c)) {}
        void Tick(uint32_t timerId) override { callable_(timerId); }

    private:
        Callable callable_;
    };
    if constexpr (std::is_pointer_v<Callable>) {
        if (callable == nullptr)
            return 0;
    }
    return StartPeriodicTimer(
        periodMs, std::unique_ptr<TimerCallback>(new (std::nothrow) Call(std::move(callable))),
        options);
}

/// Stops a timer, also while it rests. Callbacks of one timer never overlap, and once this
/// returns no callback of the timer runs any more. Called from the timer's own callback, the
/// running callback finishes and none follows. Returns false for an id that names no running
/// timer.
bool KillPeriodicTimer(uint32_t timerId);

} // namespace platform
