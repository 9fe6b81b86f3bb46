// SPDX-License-Identifier: MIT
#include "receiver/driver/client_table.h"

#include "platform/core/futex_wait.h"
#include "platform/messaging/window_messages.h"
#include "receiver/driver/shared_data.h"

namespace pembrix {

int RepairClientTable(PembrixShared &shared)
{
    int released = 0;
    // The shared lock keeps other opens and closes out, so a separate load and store is enough to
    // empty a slot.
    for (std::atomic<uint32_t> &slot : shared.ClientTable) {
        const uint32_t window = slot.load(std::memory_order_relaxed);
        if (window != 0 && !platform::IsLiveWindow(window)) {
            slot.store(0, std::memory_order_relaxed);
            ++released;
        }
    }
    // Counted from the slots rather than lowered by `released`, which would carry an already wrong
    // count along.
    RecountClients(shared);
    // The run lock is the truth about the receiver: its keeper holds it for as long as the
    // receiver runs, and the kernel frees it when that keeper's process dies.
    if (shared.ReceiverOwner.load(std::memory_order_acquire) != 0 && !shared.runLock.IsHeld()) {
        shared.ReceiverOwner.store(0, std::memory_order_release);
        shared.ReceiverWaiting.store(0, std::memory_order_relaxed);
        platform::WakeWordWaiters(&shared.ReceiverOwner);
        platform::WakeWordWaiters(&shared.ReceiverWaiting);
    }
    // Only on a change: a running keeper calls this at each look and then sleeps on the epoch, so
    // raising it every time would wake that keeper endlessly.
    if (released != 0)
        RaiseEpoch(shared);
    return released;
}

void RecountClients(PembrixShared &shared)
{
    int32_t taken = 0;
    for (const std::atomic<uint32_t> &slot : shared.ClientTable)
        taken += slot.load(std::memory_order_relaxed) != 0 ? 1 : 0;
    shared.OpenCount.store(taken, std::memory_order_relaxed);
}

std::atomic<uint32_t> *FreeSlot(PembrixShared &shared)
{
    // The slot found is not reserved. The caller keeps the shared lock until it has stored a
    // window there, or two opens could get the same one.
    for (std::atomic<uint32_t> &slot : shared.ClientTable) {
        if (slot.load(std::memory_order_relaxed) == 0)
            return &slot;
    }
    return nullptr;
}

std::atomic<uint32_t> *SlotOf(PembrixShared &shared, uint32_t window)
{
    // Window 0 would match an empty slot, so callers rule it out first. A window opened twice
    // holds two slots, and each close clears one.
    for (std::atomic<uint32_t> &slot : shared.ClientTable) {
        if (slot.load(std::memory_order_relaxed) == window)
            return &slot;
    }
    return nullptr;
}

int LiveClientsOf(const PembrixShared &shared, int32_t pid)
{
    int count = 0;
    for (const std::atomic<uint32_t> &slot : shared.ClientTable) {
        // Read once, so that both checks below judge the same window.
        const uint32_t window = slot.load(std::memory_order_relaxed);
        if (window != 0 && platform::WindowOwnerProcess(window) == pid &&
            platform::IsLiveWindow(window))
            ++count;
    }
    return count;
}

void RaiseEpoch(PembrixShared &shared)
{
    // Raised before the wake: a keeper that read the old epoch and is about to sleep finds the
    // value changed and does not sleep.
    shared.ReceiverEpoch.fetch_add(1, std::memory_order_acq_rel);
    platform::WakeWordWaiters(&shared.ReceiverEpoch);
}

} // namespace pembrix
