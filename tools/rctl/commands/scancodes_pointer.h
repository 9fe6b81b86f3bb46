// SPDX-License-Identifier: MIT
// The pointer events of the receiver running in this process, taken from inside the tick for
// `rctl scancodes`, whatever backend injects them.
#pragma once

#include "receiver/tick/tick.h"
#include "tools/rctl/commands/scancodes_text.h"

#include <array>
#include <atomic>
#include <chrono>
#include <cstdint>

namespace rctl {

/// Watches the tick and keeps each pointer event it is about to inject, in a fixed ring with
/// one writer (the tick) and one reader (the printing thread): no lock, no allocation, never a
/// wait on the tick. When the reader falls a whole ring behind, events are counted as lost.
/// Each kept event makes fd() readable, so the reader sleeps until there is one.
class PointerEventLog final : public pembrix::TickObserver {
public:
    PointerEventLog();
    ~PointerEventLog() override;
    PointerEventLog(const PointerEventLog &) = delete;
    PointerEventLog &operator=(const PointerEventLog &) = delete;

    /// Readable while kept events may wait to be drained; -1 when it could not be made.
    int fd() const { return wake_; }

    /// A kept event and when the tick built it.
    struct Entry {
        std::chrono::steady_clock::time_point at;
        SeenPointerEvent event;
    };

    /// After both halves have built the tick's events, keeps the pointer event when it will be
    /// injected (it moves or changes a button).
    void OnTickStep(pembrix::TickStep step, const pembrix::ReceiverState &rs) override;

    /// Hands every event kept since the last call to `take`, oldest first. One thread only.
    template <typename Take>
    void Drain(Take take)
    {
        TakeWake(); // first: an event kept after it makes fd() readable again
        const uint32_t end = written_.load(std::memory_order_acquire);
        for (uint32_t i = read_.load(std::memory_order_relaxed); i != end; ++i) {
            take(entries_[i % entries_.size()]);
            read_.store(i + 1, std::memory_order_release);
        }
    }

    /// Events that found the ring full.
    uint32_t lost() const { return lost_.load(std::memory_order_relaxed); }

private:
    void TakeWake();

    int wake_ = -1; // an eventfd
    std::array<Entry, 512> entries_{};
    std::atomic<uint32_t> written_{0}, read_{0}, lost_{0};
};

} // namespace rctl
