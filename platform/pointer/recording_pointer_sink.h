// SPDX-License-Identifier: MIT
// A pointer sink that keeps the events instead of injecting them: for tests and the simulated
// receiver, and the last resort when no real pointer can be reached.
#pragma once

#include "platform/pointer/pointer_sink.h"

#include <atomic>
#include <cstddef>
#include <memory>
#include <vector>

namespace platform {

/// Keeps up to a fixed number of events in a buffer reserved at construction, so recording
/// allocates nothing. One thread records at a time (the tick); any thread may read, also while
/// recording goes on: it sees a prefix of the events recorded so far.
class RecordingPointerSink final : public PointerSink {
public:
    /// How many events a recorder keeps unless told otherwise.
    static constexpr size_t kDefaultCapacity = 4096;

    /// Reserves room for `capacity` events; later events are counted but not kept.
    explicit RecordingPointerSink(size_t capacity = kDefaultCapacity);

    /// Keeps the event, or counts it as dropped when the buffer is full.
    void Inject(const PointerInput &input) override;

    /// The events kept so far, oldest first.
    std::vector<PointerInput> Events() const;
    /// How many events are kept.
    size_t size() const { return kept_.load(std::memory_order_acquire); }
    /// Events that came after the buffer was full.
    size_t dropped() const { return dropped_.load(std::memory_order_relaxed); }
    /// The most events the buffer keeps.
    size_t capacity() const { return capacity_; }
    /// Forgets every event. Only while nothing records (e.g. the tick is stopped).
    void Clear();

private:
    const size_t capacity_;
    std::unique_ptr<PointerInput[]> events_;
    // Published with release after the event is written, so a reader that loads it with
    // acquire sees complete events only.
    std::atomic<size_t> kept_{0};
    std::atomic<size_t> dropped_{0};
};

} // namespace platform
