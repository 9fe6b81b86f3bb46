// SPDX-License-Identifier: MIT
#include "platform/messaging/queue_inbox.h"

#include "platform/messaging/message_counters.h"

#include <algorithm>

namespace platform {

namespace {

// A ring another process keeps scribbling on is looked at this often per call, no more.
constexpr int kRepairsPerLook = 8;

} // namespace

QueueInbox::QueueInbox(MessageRing ring, std::unique_ptr<RingFile> file)
{
    rings_.push_back(InboxRing{RingConsumer(ring), std::move(file)});
}

void QueueInbox::Replace(MessageRing ring, std::unique_ptr<RingFile> file)
{
    rings_.back().emptySince = -1;
    rings_.push_back(InboxRing{RingConsumer(ring), std::move(file)});
}

PopResult QueueInbox::PopFrom(InboxRing &ring, RingEntry &entry, int64_t now)
{
    for (int look = 0; look < kRepairsPerLook; ++look) {
        PopResult popped = ring.consumer.Pop(entry);
        if (popped == PopResult::Corrupt) {
            CountCorrupt();
            continue;
        }
        if (popped != PopResult::Pending) {
            ring.pending = false;
            return popped;
        }
        const uint64_t at = ring.consumer.Head();
        if (!ring.pending || ring.pendingAt != at) {
            ring.pending = true;
            ring.pendingAt = at;
            ring.pendingSince = now;
            return PopResult::Pending;
        }
        if (now - ring.pendingSince < kAbandonNs)
            return PopResult::Pending;
        // Its producer stopped or died between claiming the slot and writing it.
        if (ring.consumer.Abandon())
            CountAbandoned();
        ring.pending = false;
    }
    return PopResult::Empty;
}

bool QueueInbox::TakeReplaced(RingEntry &entry, int64_t now)
{
    bool taken = false;
    for (size_t i = 0; i + 1 < rings_.size() && !taken; ++i) {
        InboxRing &ring = rings_[i];
        PopResult popped = PopFrom(ring, entry, now);
        taken = popped == PopResult::Entry;
        if (popped != PopResult::Empty)
            ring.emptySince = -1;
        else if (ring.emptySince < 0)
            ring.emptySince = now;
    }
    // A replaced ring that stayed empty for a while gets nothing more: every producer that had
    // it mapped has moved to the current one.
    auto done = std::remove_if(rings_.begin(), rings_.end() - 1, [&](const InboxRing &ring) {
        return ring.emptySince >= 0 && now - ring.emptySince >= kRetiredGraceNs;
    });
    rings_.erase(done, rings_.end() - 1);
    return taken;
}

bool QueueInbox::Take(RingEntry &entry, int64_t now)
{
    if (!early_.empty()) {
        entry = early_.front();
        early_.pop_front();
        return true;
    }
    if (TakeReplaced(entry, now))
        return true;
    if (PopFrom(rings_.back(), entry, now) != PopResult::Entry)
        return false;
    if (rings_.size() > 1) {
        // A producer's earlier entry may have reached a replaced ring after the look above,
        // before this one was queued: it goes first.
        RingEntry earlier;
        while (TakeReplaced(earlier, now))
            early_.push_back(earlier);
        if (!early_.empty()) {
            early_.push_back(entry);
            entry = early_.front();
            early_.pop_front();
        }
    }
    return true;
}

bool QueueInbox::ArmWake(int64_t now, int64_t *sleepNs)
{
    *sleepNs = -1;
    if (!early_.empty())
        return false;
    for (InboxRing &ring : rings_) {
        PopResult found = ring.consumer.ArmWake();
        if (found == PopResult::Corrupt) {
            CountCorrupt();
            found = ring.consumer.ArmWake();
        }
        if (found == PopResult::Entry || found == PopResult::Corrupt)
            return false;
        if (found != PopResult::Pending)
            continue;
        if (!ring.pending || ring.pendingAt != ring.consumer.Head()) {
            ring.pending = true;
            ring.pendingAt = ring.consumer.Head();
            ring.pendingSince = now;
        }
        const int64_t left = ring.pendingSince + kAbandonNs - now;
        if (left <= 0)
            return false; // give it up now
        *sleepNs = *sleepNs < 0 ? left : std::min(*sleepNs, left);
    }
    return true;
}

void QueueInbox::SetBacklog(uint32_t backlog)
{
    rings_.back().consumer.SetBacklog(backlog);
}

} // namespace platform
