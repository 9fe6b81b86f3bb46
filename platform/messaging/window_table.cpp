// SPDX-License-Identifier: MIT
#include "platform/messaging/window_table.h"

#include <cstring>
#include <sys/random.h>
#include <unistd.h>

namespace platform {

namespace {

// A reader retries a slot that changes under it this often before it gives up on it.
constexpr int kReadAttempts = 64;

// Makes a slot's version odd for the scope in which its fields change; the caller holds the
// table's lock. The fields are stored with release order, so a reader that sees any new value
// also sees the odd version after it; read with acquire order, so the reader's second look at
// the version comes after them.
class SlotChange {
public:
    explicit SlotChange(std::atomic<uint32_t> &version) : version_(version)
    {
        version_.store(version_.load(std::memory_order_relaxed) | 1, std::memory_order_relaxed);
    }
    ~SlotChange()
    {
        version_.store((version_.load(std::memory_order_relaxed) | 1) + 1,
                       std::memory_order_release);
    }
    SlotChange(const SlotChange &) = delete;
    SlotChange &operator=(const SlotChange &) = delete;

private:
    std::atomic<uint32_t> &version_;
};

void StoreName(SharedName &to, std::string_view from)
{
    char bytes[sizeof to.words] = {};
    std::memcpy(bytes, from.data(), from.size());
    for (size_t i = 0; i < std::size(to.words); ++i) {
        uint64_t word;
        std::memcpy(&word, bytes + 8 * i, 8);
        to.words[i].store(word, std::memory_order_release);
    }
}

// Copies a name out of the table, always ending in a zero whatever the table holds.
void LoadName(const SharedName &from, char (&to)[kMaxWindowNameBytes + 2])
{
    for (size_t i = 0; i < std::size(from.words); ++i) {
        uint64_t word = from.words[i].load(std::memory_order_acquire);
        std::memcpy(to + 8 * i, &word, 8);
    }
    to[kMaxWindowNameBytes + 1] = '\0';
}

bool NameMatches(const char *stored, const char *wanted)
{
    return wanted == nullptr || std::strncmp(stored, wanted, kMaxWindowNameBytes + 2) == 0;
}

uint32_t RandomGeneration(uint32_t slots)
{
    uint32_t value = 0;
    if (getrandom(&value, sizeof value, GRND_NONBLOCK) != sizeof value)
        value = static_cast<uint32_t>(getpid()) * 2654435761u;
    return value % (UINT32_MAX / slots) + 1;
}

} // namespace

struct WindowTable::QueueView {
    uint32_t generation;
    uint32_t live;
    int32_t pid;
};

struct WindowTable::WindowView {
    uint32_t generation;
    uint32_t queue;
    uint64_t serial;
    char className[kMaxWindowNameBytes + 2];
    char title[kMaxWindowNameBytes + 2];
};

void InitialiseWindowTable(WindowTableData *data)
{
    new (data) WindowTableData{};
    for (QueueSlot &slot : data->queues)
        slot.generation.store(RandomGeneration(kMaxQueues), std::memory_order_relaxed);
}

bool WindowTable::ReadQueue(uint32_t index, QueueView *view) const
{
    const QueueSlot &slot = data_->queues[index % kMaxQueues];
    for (int attempt = 0; attempt < kReadAttempts; ++attempt) {
        uint32_t before = slot.version.load(std::memory_order_acquire);
        if (before & 1)
            continue;
        view->generation = slot.generation.load(std::memory_order_acquire);
        view->live = slot.live.load(std::memory_order_acquire);
        view->pid = slot.pid.load(std::memory_order_acquire);
        if (slot.version.load(std::memory_order_relaxed) == before)
            return true;
    }
    return false; // a writer stopped half-way: nothing in this slot can be trusted now
}

bool WindowTable::ReadWindow(uint32_t index, WindowView *view, bool withNames) const
{
    const WindowSlot &slot = data_->windows[index % kMaxWindows];
    for (int attempt = 0; attempt < kReadAttempts; ++attempt) {
        uint32_t before = slot.version.load(std::memory_order_acquire);
        if (before & 1)
            continue;
        view->generation = slot.generation.load(std::memory_order_acquire);
        view->queue = slot.queue.load(std::memory_order_acquire);
        view->serial = slot.serial.load(std::memory_order_acquire);
        if (withNames) {
            LoadName(slot.className, view->className);
            LoadName(slot.title, view->title);
        }
        if (slot.version.load(std::memory_order_relaxed) == before)
            return true;
    }
    return false;
}

bool WindowTable::QueueAlive(uint32_t queue)
{
    const uint32_t index = HandleIndex(queue, kMaxQueues);
    QueueView view;
    if (!ReadQueue(index, &view) || view.generation != HandleGeneration(queue, kMaxQueues) ||
        view.live == 0)
        return false;
    if (data_->queues[index].alive.IsHeld())
        return true;
    ReapIfDead(queue);
    return false;
}

void WindowTable::ReapIfDead(uint32_t queue)
{
    // Clearing a dead owner away is a favour to the others: done when the lock is free at once,
    // left to the next change otherwise.
    bool ownerDied = false;
    if (!data_->lock.TryLock(&ownerDied))
        return;
    if (ownerDied)
        RepairLocked();
    const uint32_t index = HandleIndex(queue, kMaxQueues);
    if (data_->queues[index].generation.load(std::memory_order_relaxed) ==
        HandleGeneration(queue, kMaxQueues))
        QueueLiveLocked(index);
    data_->lock.Unlock();
}

bool WindowTable::LockForChange()
{
    bool ownerDied = false;
    if (!data_->lock.LockFor(kLockTimeoutMs, &ownerDied))
        return false;
    if (ownerDied)
        RepairLocked();
    return true;
}

void WindowTable::RepairLocked()
{
    // A writer died half-way through a slot: what it wrote is unknown, so the slot is freed.
    for (QueueSlot &slot : data_->queues) {
        if (slot.version.load(std::memory_order_relaxed) & 1) {
            slot.live.store(0, std::memory_order_release);
            slot.version.fetch_add(1, std::memory_order_release);
        }
    }
    for (WindowSlot &slot : data_->windows) {
        if (slot.version.load(std::memory_order_relaxed) & 1) {
            slot.queue.store(0, std::memory_order_release);
            slot.version.fetch_add(1, std::memory_order_release);
        }
    }
}

uint32_t WindowTable::AddQueue()
{
    if (!LockForChange())
        return 0;
    uint32_t id = 0;
    for (uint32_t n = 0; n < kMaxQueues && id == 0; ++n) {
        uint32_t index = (data_->nextQueue + n) % kMaxQueues;
        QueueSlot &slot = data_->queues[index];
        if (QueueLiveLocked(index))
            continue;
        // Round robin, so a freed slot (and its handles) is reused as late as possible.
        data_->nextQueue = (index + 1) % kMaxQueues;
        slot.alive.Reinitialise();
        // Fresh, so free: a try never waits, and so never waits under the table lock.
        if (!slot.alive.TryLock())
            continue;
        SlotChange change(slot.version);
        uint32_t generation =
            NextGeneration(slot.generation.load(std::memory_order_relaxed), kMaxQueues);
        slot.generation.store(generation, std::memory_order_release);
        slot.pid.store(static_cast<int32_t>(getpid()), std::memory_order_release);
        slot.live.store(1, std::memory_order_release);
        id = PackHandle(index, generation, kMaxQueues);
    }
    data_->lock.Unlock();
    return id;
}

void WindowTable::RemoveQueue(uint32_t queue)
{
    uint32_t index = HandleIndex(queue, kMaxQueues);
    QueueSlot &slot = data_->queues[index];
    if (LockForChange()) {
        if (slot.live.load(std::memory_order_relaxed) != 0 &&
            slot.generation.load(std::memory_order_relaxed) == HandleGeneration(queue, kMaxQueues))
            FreeQueueLocked(index);
        data_->lock.Unlock();
    }
    // Whether or not the table could be changed: the queue is dead from here on, and the next
    // change clears it away.
    if (slot.generation.load(std::memory_order_relaxed) == HandleGeneration(queue, kMaxQueues))
        slot.alive.Unlock();
}

bool WindowTable::IsQueueLive(uint32_t queue)
{
    return QueueAlive(queue);
}

bool WindowTable::QueueLiveLocked(uint32_t index)
{
    QueueSlot &slot = data_->queues[index];
    if (slot.live.load(std::memory_order_relaxed) == 0)
        return false;
    if (slot.alive.IsHeld())
        return true;
    // The owner is gone without cleaning up (killed, or its thread ended): clear it away here.
    uint32_t queue = PackHandle(index, slot.generation.load(std::memory_order_relaxed), kMaxQueues);
    FreeQueueLocked(index);
    if (reaper_ != nullptr)
        reaper_(queue, context_);
    return false;
}

void WindowTable::FreeQueueLocked(uint32_t index)
{
    QueueSlot &slot = data_->queues[index];
    uint32_t queue = PackHandle(index, slot.generation.load(std::memory_order_relaxed), kMaxQueues);
    for (WindowSlot &window : data_->windows) {
        if (window.queue.load(std::memory_order_relaxed) == queue) {
            SlotChange change(window.version);
            window.queue.store(0, std::memory_order_release);
        }
    }
    SlotChange change(slot.version);
    slot.live.store(0, std::memory_order_release);
}

uint32_t WindowTable::AddWindow(uint32_t queue, std::string_view className, std::string_view title)
{
    if (className.size() > kMaxWindowNameBytes || title.size() > kMaxWindowNameBytes)
        return 0;
    if (!LockForChange())
        return 0;
    uint32_t handle = 0;
    for (uint32_t n = 0; n < kMaxWindows && handle == 0; ++n) {
        uint32_t index = (data_->nextWindow + n) % kMaxWindows;
        WindowSlot &slot = data_->windows[index];
        uint32_t owner = slot.queue.load(std::memory_order_relaxed);
        if (owner != 0) {
            uint32_t ownerIndex = HandleIndex(owner, kMaxQueues);
            bool current = data_->queues[ownerIndex].generation.load(std::memory_order_relaxed) ==
                           HandleGeneration(owner, kMaxQueues);
            if (current && QueueLiveLocked(ownerIndex))
                continue;
        }
        data_->nextWindow = (index + 1) % kMaxWindows;
        SlotChange change(slot.version);
        uint32_t generation =
            NextGeneration(slot.generation.load(std::memory_order_relaxed), kMaxWindows);
        slot.generation.store(generation, std::memory_order_release);
        slot.serial.store(++data_->nextSerial, std::memory_order_release);
        StoreName(slot.className, className);
        StoreName(slot.title, title);
        slot.queue.store(queue, std::memory_order_release);
        handle = PackHandle(index, generation, kMaxWindows);
    }
    data_->lock.Unlock();
    return handle;
}

bool WindowTable::RemoveWindow(uint32_t window, uint32_t queue)
{
    if (!LockForChange())
        return false;
    WindowSlot &slot = data_->windows[HandleIndex(window, kMaxWindows)];
    bool mine =
        slot.queue.load(std::memory_order_relaxed) == queue && queue != 0 &&
        slot.generation.load(std::memory_order_relaxed) == HandleGeneration(window, kMaxWindows);
    if (mine) {
        SlotChange change(slot.version);
        slot.queue.store(0, std::memory_order_release);
    }
    data_->lock.Unlock();
    return mine;
}

uint32_t WindowTable::WindowQueue(uint32_t window)
{
    if (window == 0)
        return 0;
    WindowView view;
    if (!ReadWindow(HandleIndex(window, kMaxWindows), &view, false) || view.queue == 0 ||
        view.generation != HandleGeneration(window, kMaxWindows))
        return 0;
    return QueueAlive(view.queue) ? view.queue : 0;
}

int32_t WindowTable::WindowOwnerPid(uint32_t window)
{
    if (window == 0)
        return 0;
    WindowView view;
    if (!ReadWindow(HandleIndex(window, kMaxWindows), &view, false) || view.queue == 0 ||
        view.generation != HandleGeneration(window, kMaxWindows))
        return 0;
    QueueView owner;
    if (!ReadQueue(HandleIndex(view.queue, kMaxQueues), &owner) || owner.live == 0 ||
        owner.generation != HandleGeneration(view.queue, kMaxQueues))
        return 0;
    return owner.pid;
}

uint32_t WindowTable::FindWindow(const char *className, const char *title)
{
    uint32_t found = 0;
    uint64_t oldest = UINT64_MAX;
    for (uint32_t index = 0; index < kMaxWindows; ++index) {
        // A cheap look at the owner first, so that free slots cost no copy of their names.
        if (data_->windows[index].queue.load(std::memory_order_relaxed) == 0)
            continue;
        WindowView view;
        if (!ReadWindow(index, &view, true) || view.queue == 0 || view.serial >= oldest ||
            !NameMatches(view.className, className) || !NameMatches(view.title, title) ||
            !QueueAlive(view.queue))
            continue;
        oldest = view.serial;
        found = PackHandle(index, view.generation, kMaxWindows);
    }
    return found;
}

} // namespace platform
