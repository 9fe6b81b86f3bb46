// SPDX-License-Identifier: MIT
#include "receiver/driver/client_drops.h"

#include "receiver/driver/shared_data.h"

namespace pembrix {

namespace {

static_assert(std::atomic<uint64_t>::is_always_lock_free,
              "the count and its window change together, in one word of shared memory");

// The window sits in the high 32 bits and its count in the low 32: window 5 with 3 losses is
// 0x0000000500000003.
uint32_t WindowOf(uint64_t record)
{
    return static_cast<uint32_t>(record >> 32);
}

} // namespace

void CountDrop(PembrixShared &shared, int slot, uint32_t window)
{
    std::atomic<uint64_t> &record = shared.ClientDrops[slot];
    uint64_t seen = record.load(std::memory_order_relaxed);
    uint64_t counted;
    // A failed exchange reloads `seen`, so the next pass counts from the newest record and no
    // concurrent loss is overwritten.
    do {
        const uint32_t count = WindowOf(seen) == window ? static_cast<uint32_t>(seen) : 0;
        // A full count stays at UINT32_MAX, since one more would wrap it to 0.
        counted = (uint64_t{window} << 32) | (count == UINT32_MAX ? count : count + 1);
    } while (!record.compare_exchange_weak(seen, counted, std::memory_order_relaxed));
}

uint32_t DropsOf(const PembrixShared &shared, int slot, uint32_t window)
{
    const uint64_t record = shared.ClientDrops[slot].load(std::memory_order_relaxed);
    return WindowOf(record) == window ? static_cast<uint32_t>(record) : 0;
}

} // namespace pembrix
