// SPDX-License-Identifier: MIT
#include "platform/messaging/timer_list.h"

#include <algorithm>

namespace platform {

// Keeps the timers in an unsorted vector that each method scans. No clock is read here: callers
// pass `nowNs`, which must come from the same clock every time, because stored deadlines are
// compared with it.
void TimerList::Set(uint32_t window, uint32_t id, uint32_t periodMs, int64_t nowNs)
{
    // A zero period would spin; one millisecond is the shortest period kept.
    int64_t periodNs = static_cast<int64_t>(std::max<uint32_t>(periodMs, 1)) * 1000000;
    for (Timer &timer : timers_) {
        if (timer.window == window && timer.id == id) {
            timer.periodNs = periodNs;
            timer.dueNs = nowNs + periodNs;
            return;
        }
    }
    timers_.push_back({window, id, periodNs, nowNs + periodNs});
}

bool TimerList::Kill(uint32_t window, uint32_t id)
{
    // One match is enough, since Set reuses the entry of an existing pair.
    auto it = std::find_if(timers_.begin(), timers_.end(), [&](const Timer &timer) {
        return timer.window == window && timer.id == id;
    });
    if (it == timers_.end())
        return false;
    timers_.erase(it);
    return true;
}

void TimerList::KillWindow(uint32_t window)
{
    std::erase_if(timers_, [&](const Timer &timer) { return timer.window == window; });
}

int64_t TimerList::NextDue() const
{
    // Negative means none found yet, so deadlines must not be negative.
    int64_t next = -1;
    for (const Timer &timer : timers_) {
        if (next < 0 || timer.dueNs < next)
            next = timer.dueNs;
    }
    return next;
}

bool TimerList::TakeDue(int64_t nowNs, uint32_t &window, uint32_t &id)
{
    Timer *due = nullptr;
    for (Timer &timer : timers_) {
        // On equal deadlines the earlier entry wins. Repeated calls with one `nowNs` return each
        // due timer once, then false.
        if (timer.dueNs <= nowNs && (due == nullptr || timer.dueNs < due->dueNs))
            due = &timer;
    }
    if (due == nullptr)
        return false;
    window = due->window;
    id = due->id;
    // Enough periods to pass `nowNs`: due at 100 ms, period 30 ms, now 170 ms gives 70 / 30 + 1 =
    // 3, so next due at 190 ms. Set's minimum period rules out division by zero.
    int64_t periods = (nowNs - due->dueNs) / due->periodNs + 1;
    due->dueNs += periods * due->periodNs;
    return true;
}

} // namespace platform
