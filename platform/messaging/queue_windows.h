// SPDX-License-Identifier: MIT
// The procedures of one thread's windows. The owning thread adds, calls and removes them; another
// thread of the process may remove one as well, for a library that is unloaded on a thread other
// than the one its window belongs to: the removal returns once the procedure is not running and
// never will again.
#pragma once

#include "platform/messaging/window_procedure.h"

#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <optional>
#include <unordered_map>

namespace platform {

/// The windows of one queue and their procedures.
class QueueWindows {
public:
    QueueWindows() = default;
    /// Forgets every window; waits for removals from other threads still under way.
    ~QueueWindows();
    QueueWindows(const QueueWindows &) = delete;
    QueueWindows &operator=(const QueueWindows &) = delete;

    /// Adds `window` with its procedure. Owning thread only.
    void Add(uint32_t window, WindowProcedure procedure, void *user);
    /// Removes `window`; false when it is not one of these. Owning thread only; from inside the
    /// window's own procedure too (the entry goes when that call returns).
    bool Remove(uint32_t window);
    /// True while `window` is one of these and not removed.
    bool Contains(uint32_t window) const;
    /// Calls the window's procedure; nothing when the window is not one of these (any more).
    /// Owning thread only.
    std::optional<int32_t> Call(uint32_t window, uint32_t message, uint32_t wParam, int32_t lParam);

    /// From a thread that does not own `window`: removes it from whichever queue of this process
    /// holds it and returns once its procedure is not running; it is never called again. The
    /// caller must hold nothing the procedure may wait for. False when no queue holds it.
    static bool RemoveFromOtherThread(uint32_t window);

private:
    struct Entry {
        WindowProcedure procedure;
        void *user;
        uint32_t calls; // calls of the procedure under way (nested ones count too)
        bool removed;   // erased as soon as no call is under way
    };

    mutable std::mutex mutex_;
    std::condition_variable idle_;
    std::unordered_map<uint32_t, Entry> entries_;
    uint32_t otherRemovers_ = 0; // removals from other threads waiting on this object
};

} // namespace platform
