// The table of windows and message queues that every process of the user shares: who owns
// which window, under which class and title, and which queue owners are still alive.
#pragma once

#include "platform/messaging/window_handle.h"
#include "platform/shared/robust_mutex.h"

#include <cstdint>
#include <string_view>
#include <sys/types.h>

namespace platform {

/// Longest class name or title, in bytes, that a window can have.
inline constexpr size_t kMaxWindowNameBytes = 63;

/// One window slot; `queue` is 0 while the slot is free.
struct WindowSlot {
    uint32_t generation;
    uint32_t queue;
    uint64_t serial;
    char className[kMaxWindowNameBytes + 1];
    char title[kMaxWindowNameBytes + 1];
};

/// One queue slot. Its owning thread holds `alive` for the queue's whole life, so the kernel
/// marks the queue dead the moment that thread or its process ends, however it ends.
struct QueueSlot {
    uint32_t generation;
    uint32_t live;
    int32_t pid;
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

/// Called with the id of a queue found dead, while the table is locked, to remove its files.
using QueueReaper = void (*)(uint32_t queue, void *context);

/// Operations on the shared table; every one locks it, so each is atomic for all processes.
class WindowTable {
public:
    /// Works on `data`; `reaper` is told of every dead queue this process clears away.
    WindowTable(WindowTableData *data, QueueReaper reaper, void *context)
        : data_(data), reaper_(reaper), context_(context)
    {
    }

    /// Adds a queue owned by the calling thread, which from now on holds its life mark.
    /// Returns its id, or 0 when every queue slot is taken.
    uint32_t AddQueue();
    /// Removes the calling thread's queue and all its windows.
    void RemoveQueue(uint32_t queue);
    /// True while `queue` names a queue whose owning thread is alive.
    bool IsQueueLive(uint32_t queue);

    /// Adds a window of `queue`; 0 when the names are too long or every slot is taken.
    uint32_t AddWindow(uint32_t queue, std::string_view className, std::string_view title);
    /// Removes `window` if `queue` owns it; false otherwise.
    bool RemoveWindow(uint32_t window, uint32_t queue);
    /// The queue of a live window, or 0 for a stale handle or a window whose owner is gone.
    uint32_t WindowQueue(uint32_t window);
    /// The process id of the thread that owns `window`, also when that thread has died and the
    /// window is not yet cleared away; 0 for a stale handle. Clears nothing away itself.
    int32_t WindowOwnerPid(uint32_t window);
    /// The oldest live window with that class and title (null matches any), or 0.
    uint32_t FindWindow(const char *className, const char *title);

private:
    bool QueueLiveLocked(uint32_t index);
    void FreeQueueLocked(uint32_t index);

    WindowTableData *data_;
    QueueReaper reaper_;
    void *context_;
};

} // namespace platform
