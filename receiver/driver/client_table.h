// SPDX-License-Identifier: MIT
// The client table and open count in the shared data, as every open, close and takeover sees
// them: under the shared lock, after repairing what a process that died left behind.
#pragma once

#include <atomic>
#include <cstdint>

namespace pembrix {

struct PembrixShared;

/// Repairs what processes that died left behind, under the shared lock: windows that no longer
/// live give back their slots, `OpenCount` becomes the number of slots taken (whatever moment a
/// kill interrupted an open or a close), and a `ReceiverOwner` whose keeper no longer holds the
/// run lock is cleared. When a slot was given back the epoch is raised, so that the receiver's
/// owner looks whether it still has clients. Returns the number of slots given back.
int RepairClientTable(PembrixShared &shared);

/// Sets `OpenCount` to the number of slots taken.
void RecountClients(PembrixShared &shared);

/// The first empty slot, or null when all are taken.
std::atomic<uint32_t> *FreeSlot(PembrixShared &shared);

/// The first slot holding `window`, or null.
std::atomic<uint32_t> *SlotOf(PembrixShared &shared, uint32_t window);

/// How many slots hold live windows of process `pid`.
int LiveClientsOf(const PembrixShared &shared, int32_t pid);

/// Raises the epoch and wakes every keeper that sleeps on it: the receiver's owner looks
/// whether clients remain in its process.
void RaiseEpoch(PembrixShared &shared);

} // namespace pembrix
