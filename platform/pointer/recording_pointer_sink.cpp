// SPDX-License-Identifier: MIT
#include "platform/pointer/recording_pointer_sink.h"

namespace platform {

// Keeps pointer events in a buffer allocated once, where Inject fills the next slot before
// publishing the new count and Events copies only the slots below the count it loads.
RecordingPointerSink::RecordingPointerSink(size_t capacity)
    : capacity_(capacity), events_(new PointerInput[capacity])
{
}

void RecordingPointerSink::Inject(const PointerInput &input)
{
    const size_t n = kept_.load(std::memory_order_relaxed); // only this thread writes it
    if (n == capacity_) {
        dropped_.fetch_add(1, std::memory_order_relaxed);
        return;
    }
    events_[n] = input;
    kept_.store(n + 1, std::memory_order_release);
}

std::vector<PointerInput> RecordingPointerSink::Events() const
{
    const size_t n = kept_.load(std::memory_order_acquire);
    return std::vector<PointerInput>(events_.get(), events_.get() + n);
}

void RecordingPointerSink::Clear()
{
    // Only the counters go back to zero; the old events stay in the buffer until new ones
    // overwrite them.
    kept_.store(0, std::memory_order_release);
    dropped_.store(0, std::memory_order_relaxed);
}

} // namespace platform
