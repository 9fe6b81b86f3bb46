// SPDX-License-Identifier: MIT
#include "platform/messaging/message_counters.h"

#include <atomic>

namespace platform {

namespace {

// Keeps process-wide tallies that threads can raise and read without a lock. Relaxed ordering is
// enough because no other data is published through them, but a reading taken during updates may
// mix older and newer values.
std::atomic<uint64_t> malformedCount{0};
std::atomic<uint64_t> refusedCount{0};
std::atomic<uint64_t> corruptCount{0};
std::atomic<uint64_t> abandonedCount{0};
std::atomic<uint64_t> overflowCount{0};

} // namespace

MessageCounters ReadMessageCounters()
{
    // The order must match the fields of MessageCounters: all are uint64_t, so a swap would still
    // compile.
    return {malformedCount.load(std::memory_order_relaxed),
            refusedCount.load(std::memory_order_relaxed),
            corruptCount.load(std::memory_order_relaxed),
            abandonedCount.load(std::memory_order_relaxed),
            overflowCount.load(std::memory_order_relaxed)};
}

void CountMalformed(uint64_t count)
{
    malformedCount.fetch_add(count, std::memory_order_relaxed);
}

void CountRefused(uint64_t count)
{
    refusedCount.fetch_add(count, std::memory_order_relaxed);
}

void CountCorrupt()
{
    corruptCount.fetch_add(1, std::memory_order_relaxed);
}

void CountAbandoned()
{
    abandonedCount.fetch_add(1, std::memory_order_relaxed);
}

void CountOverflow()
{
    overflowCount.fetch_add(1, std::memory_order_relaxed);
}

} // namespace platform
