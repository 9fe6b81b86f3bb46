// SPDX-License-Identifier: MIT
// The table of windows and message queues that every process of the user shares: who owns
// which window, under which class and title, and which queue owners are still alive.
//
// Changes take the table's robust lock, and give up after a while when a stopped process holds
// it. Look-ups take no lock at all: each slot carries a version that is odd while a change is
// under way, and a reader copies the slot and keeps the copy only when the version was even and
// unchanged around it (a sequence lock). So a post or a find never waits for another process.
#pragma once

#include "platform/messaging/window_handle.h"
#include "platform/shared/robust_mutex.h"

#include <atomic>
#include <cstdint>
#include <string_view>
#include <sys/types.h>

namespace platform {

/// Longest class name or title, in bytes, that a window can have.
inline constexpr size_t kMaxWindowNameBytes = 63;

/// A class name or title as the table keeps it: eight words, zero-padded.
struct SharedName {
    std::atomic<uint64_t> words[(kMaxWindowNameBytes + 1) / 8];
};

/// One window slot; `queue` is 0 while the slot is free.
struct WindowSlot {
    std::atomic<uint32_t> version;
    std::atomic<uint32_t> generation;
    std::atomic<uint32_t> queue;
    std::atomic<uint64_t> serial;
    SharedName className;
    SharedName title;
};

/// One queue slot. Its owning thread holds `alive` for the queue's whole life, so the kernel
/// marks the queue dead the moment that thread or its process ends, however it ends.
struct QueueSlot {
    std::atomic<uint32_t> version;
    std::atomic<uint32_t> generation;
    std::atomic<uint32_t> live;
    std::atomic<int32_t> pid;
    RobustMutex alive;
};

/// The shared record itself, value-initialised at the first attach.
struct WindowTableData {
    RobustMutex lock;
    uint64_t nextSerial;
    uint32_t nextWindow;
    uint32_t nextQueue;
    QueueSlot queues[kMaxQueues];
    WindowSlot windows[kMaxWindows];
};

/// Sets up a fresh table in `data` (zeroed memory): queue generations start at random values,
/// so that the ids of a new table rarely meet those of queues an earlier table left running.
void InitialiseWindowTable(WindowTableData *data);

/// Called with the id of a queue found dead, while the table is locked, to remove its files.
using QueueReaper = void (*)(uint32_t queue, void *context);

/// Operations on the shared table.
class WindowTable {
public:
    /// How long a change waits for the table's lock before it gives up.
    static constexpr int kLockTimeoutMs = 1000;

    /// Works on `data`; `reaper` is told of every dead queue this process clears away.
    WindowTable(WindowTableData *data, QueueReaper reaper, void *context)
        : data_(data), reaper_(reaper), context_(context)
    {
    }

    /// Adds a queue owned by the calling thread, which from now on holds its life mark.
    /// Returns its id, or 0 when every queue slot is taken or the table stays locked.
    uint32_t AddQueue();
    /// Removes the calling thread's queue and all its windows, and lets go of its life mark.
    void RemoveQueue(uint32_t queue);
    /// True while `queue` names a queue whose owning thread is alive. Takes no lock.
    bool IsQueueLive(uint32_t queue);

    /// Adds a window of `queue`; 0 when the names are too long, every slot is taken or the
    /// table stays locked.
    uint32_t AddWindow(uint32_t queue, std::string_view className, std::string_view title);
    /// Removes `window` if `queue` owns it; false otherwise.
    bool RemoveWindow(uint32_t window, uint32_t queue);
    /// The queue of a live window, or 0 for a stale handle or a window whose owner is gone.
    /// Takes no lock.
    uint32_t WindowQueue(uint32_t window);
    /// The process id of the thread that owns `window`, also when that thread has died and the
    /// window is not yet cleared away; 0 for a stale handle. Takes no lock and clears nothing.
    int32_t WindowOwnerPid(uint32_t window);
    /// The oldest live window with that class and title (null matches any), or 0. Takes no
    /// lock.
    uint32_t FindWindow(const char *className, const char *title);

private:
    struct QueueView;
    struct WindowView;
    bool ReadQueue(uint32_t index, QueueView *view) const;
    bool ReadWindow(uint32_t index, WindowView *view, bool withNames) const;
    bool QueueAlive(uint32_t queue);
    void ReapIfDead(uint32_t queue);
    bool LockForChange();
    void RepairLocked();
    bool QueueLiveLocked(uint32_t index);
    void FreeQueueLocked(uint32_t index);

    WindowTableData *data_;
    QueueReaper reaper_;
    void *context_;
};

} // namespace platform
