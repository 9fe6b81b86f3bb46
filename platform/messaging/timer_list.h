// SPDX-License-Identifier: MIT
// The window timers of one thread: which are due, and when the next one is. Pure bookkeeping;
// the thread's queue turns due timers into WM_TIMER calls.
#pragma once

#include <cstdint>
#include <vector>

namespace platform {

/// Window timers keyed by (window, id), with absolute deadlines in nanoseconds.
class TimerList {
public:
    /// Starts timer `id` of `window`, first due one period after `nowNs`; a running one restarts.
    void Set(uint32_t window, uint32_t id, uint32_t periodMs, int64_t nowNs);
    /// Stops a timer; false when it was not running.
    bool Kill(uint32_t window, uint32_t id);
    /// Stops every timer of a window.
    void KillWindow(uint32_t window);
    /// The earliest deadline, or -1 when no timer runs.
    int64_t NextDue() const;
    /// Takes the most overdue timer at `nowNs` and moves its deadline on by whole periods, so
    /// that the phase is kept and a late thread gets one WM_TIMER, not a burst. False when none
    /// is due.
    bool TakeDue(int64_t nowNs, uint32_t &window, uint32_t &id);

private:
    struct Timer {
        uint32_t window;
        uint32_t id;
        int64_t periodNs;
        int64_t dueNs;
    };
    std::vector<Timer> timers_;
};

} // namespace platform
