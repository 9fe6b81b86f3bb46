#include "platform/messaging/window_table.h"

#include <cstring>
#include <unistd.h>

namespace platform {

namespace {

void CopyName(char *to, std::string_view from)
{
    std::memcpy(to, from.data(), from.size());
    to[from.size()] = '\0';
}

bool NameMatches(const char (&stored)[kMaxWindowNameBytes + 1], const char *wanted)
{
    return wanted == nullptr ||
           std::strncmp(stored, wanted, kMaxWindowNameBytes + 1) == 0;
}

} // namespace

uint32_t WindowTable::AddQueue()
{
    RobustLock lock(data_->lock);
    for (uint32_t n = 0; n < kMaxQueues; ++n) {
        uint32_t index = (data_->nextQueue + n) % kMaxQueues;
        QueueSlot &slot = data_->queues[index];
        if (slot.live != 0 && QueueLiveLocked(index))
            continue;
        // Round robin, so a freed slot (and its handles) is reused as late as possible.
        data_->nextQueue = (index + 1) % kMaxQueues;
        slot.alive.Reinitialise();
        // Fresh, so free: a try never waits, and so never waits under the table lock.
        if (!slot.alive.TryLock())
            continue;
        slot.generation = NextGeneration(slot.generation, kMaxQueues);
        slot.pid = static_cast<int32_t>(getpid());
        slot.live = 1;
        return PackHandle(index, slot.generation, kMaxQueues);
    }
    return 0;
}

void WindowTable::RemoveQueue(uint32_t queue)
{
    RobustLock lock(data_->lock);
    uint32_t index = HandleIndex(queue, kMaxQueues);
    QueueSlot &slot = data_->queues[index];
    if (slot.live == 0 || slot.generation != HandleGeneration(queue, kMaxQueues))
        return;
    FreeQueueLocked(index);
    slot.alive.Unlock();
}

bool WindowTable::IsQueueLive(uint32_t queue)
{
    RobustLock lock(data_->lock);
    uint32_t index = HandleIndex(queue, kMaxQueues);
    return data_->queues[index].generation == HandleGeneration(queue, kMaxQueues) &&
           QueueLiveLocked(index);
}

bool WindowTable::QueueLiveLocked(uint32_t index)
{
    QueueSlot &slot = data_->queues[index];
    if (slot.live == 0)
        return false;
    if (slot.alive.IsHeld())
        return true;
    // The owner is gone without cleaning up (killed, or its thread ended): clear it away here.
    uint32_t queue = PackHandle(index, slot.generation, kMaxQueues);
    FreeQueueLocked(index);
    if (reaper_ != nullptr)
        reaper_(queue, context_);
    return false;
}

void WindowTable::FreeQueueLocked(uint32_t index)
{
    QueueSlot &slot = data_->queues[index];
    uint32_t queue = PackHandle(index, slot.generation, kMaxQueues);
    for (WindowSlot &window : data_->windows) {
        if (window.queue == queue)
            window.queue = 0;
    }
    slot.live = 0;
}

uint32_t WindowTable::AddWindow(uint32_t queue, std::string_view className,
                                std::string_view title)
{
    if (className.size() > kMaxWindowNameBytes || title.size() > kMaxWindowNameBytes)
        return 0;
    RobustLock lock(data_->lock);
    for (uint32_t n = 0; n < kMaxWindows; ++n) {
        uint32_t index = (data_->nextWindow + n) % kMaxWindows;
        WindowSlot &slot = data_->windows[index];
        if (slot.queue != 0) {
            uint32_t owner = HandleIndex(slot.queue, kMaxQueues);
            bool current = data_->queues[owner].generation ==
                           HandleGeneration(slot.queue, kMaxQueues);
            if (current && QueueLiveLocked(owner))
                continue;
        }
        data_->nextWindow = (index + 1) % kMaxWindows;
        slot.generation = NextGeneration(slot.generation, kMaxWindows);
        slot.serial = ++data_->nextSerial;
        CopyName(slot.className, className);
        CopyName(slot.title, title);
        slot.queue = queue; // last: a writer killed half-way leaves the slot free
        return PackHandle(index, slot.generation, kMaxWindows);
    }
    return 0;
}

bool WindowTable::RemoveWindow(uint32_t window, uint32_t queue)
{
    RobustLock lock(data_->lock);
    WindowSlot &slot = data_->windows[HandleIndex(window, kMaxWindows)];
    if (slot.queue == 0 || slot.queue != queue ||
        slot.generation != HandleGeneration(window, kMaxWindows))
        return false;
    slot.queue = 0;
    return true;
}

uint32_t WindowTable::WindowQueue(uint32_t window)
{
    if (window == 0)
        return 0;
    RobustLock lock(data_->lock);
    WindowSlot &slot = data_->windows[HandleIndex(window, kMaxWindows)];
    if (slot.queue == 0 || slot.generation != HandleGeneration(window, kMaxWindows))
        return 0;
    uint32_t owner = HandleIndex(slot.queue, kMaxQueues);
    if (data_->queues[owner].generation != HandleGeneration(slot.queue, kMaxQueues))
        return 0;
    uint32_t queue = slot.queue;
    return QueueLiveLocked(owner) ? queue : 0;
}

int32_t WindowTable::WindowOwnerPid(uint32_t window)
{
    if (window == 0)
        return 0;
    RobustLock lock(data_->lock);
    const WindowSlot &slot = data_->windows[HandleIndex(window, kMaxWindows)];
    if (slot.queue == 0 || slot.generation != HandleGeneration(window, kMaxWindows))
        return 0;
    const QueueSlot &owner = data_->queues[HandleIndex(slot.queue, kMaxQueues)];
    if (owner.live == 0 || owner.generation != HandleGeneration(slot.queue, kMaxQueues))
        return 0;
    return owner.pid;
}

uint32_t WindowTable::FindWindow(const char *className, const char *title)
{
    RobustLock lock(data_->lock);
    uint32_t found = 0;
    uint64_t oldest = UINT64_MAX;
    for (uint32_t index = 0; index < kMaxWindows; ++index) {
        WindowSlot &slot = data_->windows[index];
        if (slot.queue == 0 || slot.serial >= oldest || !NameMatches(slot.className, className) ||
            !NameMatches(slot.title, title))
            continue;
        uint32_t owner = HandleIndex(slot.queue, kMaxQueues);
        if (data_->queues[owner].generation != HandleGeneration(slot.queue, kMaxQueues) ||
            !QueueLiveLocked(owner))
            continue;
        oldest = slot.serial;
        found = PackHandle(index, slot.generation, kMaxWindows);
    }
    return found;
}

} // namespace platform
