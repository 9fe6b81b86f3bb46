// SPDX-License-Identifier: MIT
// What a queue's owning thread takes its entries from: its ring, and for a while the rings it
// replaced (when someone removed the ring file, the owner made a new one; producers that had the
// old one mapped may still finish a push into it). Entries come out in the order each producer
// queued them; slots whose producer stopped or died before writing them are given up after a
// while, and rings found inconsistent are emptied and counted.
#pragma once

#include "platform/messaging/message_ring.h"
#include "platform/messaging/ring_file.h"

#include <cstdint>
#include <deque>
#include <memory>
#include <vector>

namespace platform {

/// The consuming side of one queue. Times are CLOCK_MONOTONIC nanoseconds, given by the caller.
class QueueInbox {
public:
    /// How long a claimed slot may stay unwritten before it is given up.
    static constexpr int64_t kAbandonNs = 500'000'000;
    /// How long a replaced ring is still read after it was last found empty.
    static constexpr int64_t kRetiredGraceNs = 1'000'000'000;

    /// Takes entries from `ring`; `file` (may be null) keeps its memory mapped.
    QueueInbox(MessageRing ring, std::unique_ptr<RingFile> file);

    /// Makes `ring` the queue's ring; the one before is still read until it has stayed empty
    /// for kRetiredGraceNs.
    void Replace(MessageRing ring, std::unique_ptr<RingFile> file);
    /// The current ring's file (null when none was given).
    RingFile *File() const { return rings_.back().file.get(); }
    /// The current ring.
    MessageRing Ring() const { return rings_.back().consumer.Ring(); }

    /// Takes the next entry; false when none is ready now.
    bool Take(RingEntry &entry, int64_t now);
    /// Asks producers to wake the owner and tells whether it may sleep: false when an entry is
    /// ready. When it may, `sleepNs` is the longest it may sleep (-1: until woken).
    bool ArmWake(int64_t now, int64_t *sleepNs);
    /// Entries the owner took but still holds (set aside while it waits in a send): they count
    /// as queued, so that producers find the queue full at the same bound.
    void SetBacklog(uint32_t backlog);

private:
    struct InboxRing {
        RingConsumer consumer;
        std::unique_ptr<RingFile> file;
        bool pending = false; // the slot at `pendingAt` was found claimed but unwritten
        uint64_t pendingAt = 0;
        int64_t pendingSince = 0;
        int64_t emptySince = -1; // replaced rings: when last found empty (-1: not empty)
    };
    PopResult PopFrom(InboxRing &ring, RingEntry &entry, int64_t now);
    bool TakeReplaced(RingEntry &entry, int64_t now);

    std::vector<InboxRing> rings_; // the replaced ones, oldest first, then the current one
    std::deque<RingEntry> early_;  // entries of replaced rings that go before one already taken
};

} // namespace platform
