// SPDX-License-Identifier: MIT
// A manual-reset event: once set it stays set, waking every waiter, until reset.
#pragma once

#include <chrono>
#include <condition_variable>
#include <mutex>

namespace platform {

/// Manual-reset event, created unsignalled.
class ManualResetEvent {
public:
    ManualResetEvent() = default;
    ManualResetEvent(const ManualResetEvent &) = delete;
    ManualResetEvent &operator=(const ManualResetEvent &) = delete;

    /// Signals the event and wakes every waiter; it stays signalled until Reset().
    void Set();
    /// Returns the event to the unsignalled state.
    void Reset();
    /// Waits until the event is signalled or the time-out passes; true when signalled.
    bool Wait(std::chrono::milliseconds timeout);
    /// True while the event is signalled.
    bool IsSet();

private:
    std::mutex mutex_;
    std::condition_variable cond_;
    bool signalled_ = false;
};

} // namespace platform
