// SPDX-License-Identifier: MIT
#include "platform/messaging/queue_windows.h"

#include <vector>

namespace platform {

namespace {

// Which object of this process holds each window, for removals from other threads. Never
// destroyed: queues of threads that outlive the process's static objects still leave it.
struct Registry {
    std::mutex mutex;
    std::unordered_map<uint32_t, QueueWindows *> windows;
};

Registry &TheRegistry()
{
    static auto *registry = new Registry;
    return *registry;
}

void Unregister(uint32_t window, const QueueWindows *owner)
{
    Registry &registry = TheRegistry();
    std::lock_guard lock(registry.mutex);
    auto it = registry.windows.find(window);
    if (it != registry.windows.end() && it->second == owner)
        registry.windows.erase(it);
}

} // namespace

// Lock order: the registry's mutex before an object's own.

QueueWindows::~QueueWindows()
{
    std::vector<uint32_t> windows;
    {
        std::lock_guard lock(mutex_);
        for (const auto &[window, entry] : entries_)
            windows.push_back(window);
    }
    for (uint32_t window : windows)
        Unregister(window, this);
    // A remover that found this object before it left the registry has already counted itself.
    std::unique_lock lock(mutex_);
    idle_.wait(lock, [this] { return otherRemovers_ == 0; });
}

void QueueWindows::Add(uint32_t window, WindowProcedure procedure, void *user)
{
    {
        std::lock_guard lock(mutex_);
        entries_[window] = {procedure, user, 0, false};
    }
    Registry &registry = TheRegistry();
    std::lock_guard lock(registry.mutex);
    registry.windows[window] = this;
}

bool QueueWindows::Remove(uint32_t window)
{
    {
        std::lock_guard lock(mutex_);
        auto it = entries_.find(window);
        if (it == entries_.end() || it->second.removed)
            return false;
        it->second.removed = true;
        if (it->second.calls == 0)
            entries_.erase(it);
    }
    Unregister(window, this);
    return true;
}

bool QueueWindows::Contains(uint32_t window) const
{
    std::lock_guard lock(mutex_);
    auto it = entries_.find(window);
    return it != entries_.end() && !it->second.removed;
}

std::optional<int32_t> QueueWindows::Call(uint32_t window, uint32_t message, uint32_t wParam,
                                              int32_t lParam)
{
    Entry target{};
    {
        std::lock_guard lock(mutex_);
        auto it = entries_.find(window);
        if (it == entries_.end() || it->second.removed)
            return std::nullopt;
        ++it->second.calls;
        target = it->second;
    }
    // Not under the lock: the procedure may create, destroy and call windows of this thread.
    const int32_t result = target.procedure(window, message, wParam, lParam, target.user);
    std::lock_guard lock(mutex_);
    auto it = entries_.find(window);
    if (--it->second.calls == 0 && it->second.removed) {
        entries_.erase(it);
        idle_.notify_all();
    }
    return result;
}

bool QueueWindows::RemoveFromOtherThread(uint32_t window)
{
    Registry &registry = TheRegistry();
    std::unique_lock<std::mutex> lock;
    QueueWindows *owner = nullptr;
    {
        std::lock_guard registryLock(registry.mutex);
        auto found = registry.windows.find(window);
        if (found == registry.windows.end())
            return false;
        owner = found->second;
        registry.windows.erase(found);
        // Counted before the registry lets go, so the owner's end waits for this removal.
        lock = std::unique_lock(owner->mutex_);
        ++owner->otherRemovers_;
    }
    auto it = owner->entries_.find(window);
    const bool removed = it != owner->entries_.end() && !it->second.removed;
    if (removed) {
        it->second.removed = true;
        if (it->second.calls == 0)
            owner->entries_.erase(it);
    }
    owner->idle_.wait(lock, [&] { return owner->entries_.count(window) == 0; });
    --owner->otherRemovers_;
    owner->idle_.notify_all();
    return removed;
}

} // namespace platform
