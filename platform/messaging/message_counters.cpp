#include "platform/messaging/message_counters.h"

#include <atomic>

namespace platform {

namespace {

std::atomic<uint64_t> malformedCount{0};
std::atomic<uint64_t> refusedCount{0};

} // namespace

MessageCounters ReadMessageCounters()
{
    return {malformedCount.load(std::memory_order_relaxed),
            refusedCount.load(std::memory_order_relaxed)};
}

void CountMalformed(uint64_t count)
{
    malformedCount.fetch_add(count, std::memory_order_relaxed);
}

void CountRefused(uint64_t count)
{
    refusedCount.fetch_add(count, std::memory_order_relaxed);
}

} // namespace platform
