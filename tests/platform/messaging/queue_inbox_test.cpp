// SPDX-License-Identifier: MIT
// A queue's inbox driven directly in memory, with the clock in the test's hand.
#include "platform/messaging/message_counters.h"
#include "platform/messaging/queue_inbox.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <memory>
#include <vector>

using namespace platform;

namespace {

constexpr uint32_t kCapacity = 100;

// A ring in heap memory of the test's own.
class HeapRing {
public:
    HeapRing()
    {
        size_t bytes = (MessageRing::BytesFor(kCapacity) + 63) / 64 * 64;
        memory_ = static_cast<char *>(std::aligned_alloc(64, bytes));
        std::memset(memory_, 0, bytes);
        ring_ = MessageRing::Create(memory_, kCapacity);
    }
    ~HeapRing() { std::free(memory_); }
    HeapRing(const HeapRing &) = delete;
    HeapRing &operator=(const HeapRing &) = delete;
    MessageRing &ring() { return ring_; }

private:
    char *memory_;
    MessageRing ring_;
};

RingEntry Numbered(int32_t n)
{
    return MakeEntry(EntryKind::Post, 7, 1101, 0, n);
}

std::vector<int32_t> TakeAll(QueueInbox &inbox, int64_t now)
{
    std::vector<int32_t> taken;
    RingEntry entry;
    while (inbox.Take(entry, now))
        taken.push_back(entry.lParam);
    return taken;
}

TEST(QueueInboxTest, AnUnwrittenSlotIsGivenUpAfterItsTimeAndCounted)
{
    HeapRing heap;
    QueueInbox inbox(heap.ring(), nullptr);
    RingClaim stalled;
    ASSERT_EQ(heap.ring().Claim(0, &stalled), PushResult::Queued);
    ASSERT_EQ(heap.ring().Push(Numbered(2), 0), PushResult::Queued);

    const int64_t start = 1'000'000'000;
    EXPECT_TRUE(TakeAll(inbox, start).empty());
    int64_t sleepNs = 0;
    EXPECT_TRUE(inbox.ArmWake(start + 100, &sleepNs));
    EXPECT_EQ(sleepNs, QueueInbox::kAbandonNs - 100); // sleeps, but only until it is due
    EXPECT_TRUE(TakeAll(inbox, start + QueueInbox::kAbandonNs - 1).empty());

    const uint64_t abandoned = ReadMessageCounters().abandoned;
    EXPECT_EQ(TakeAll(inbox, start + QueueInbox::kAbandonNs), std::vector<int32_t>{2});
    EXPECT_EQ(ReadMessageCounters().abandoned, abandoned + 1);
    EXPECT_EQ(heap.ring().Publish(stalled, Numbered(1)), PushResult::Abandoned);
    EXPECT_TRUE(inbox.ArmWake(start + QueueInbox::kAbandonNs, &sleepNs));
    EXPECT_EQ(sleepNs, -1);
}

TEST(QueueInboxTest, AReplacedRingIsReadFirstUntilItStaysEmpty)
{
    HeapRing old;
    HeapRing current;
    QueueInbox inbox(old.ring(), nullptr);
    ASSERT_EQ(old.ring().Push(Numbered(1), 0), PushResult::Queued);
    inbox.Replace(current.ring(), nullptr);
    ASSERT_EQ(current.ring().Push(Numbered(3), 0), PushResult::Queued);
    // A producer that still had the old ring mapped finishes its push there.
    ASSERT_EQ(old.ring().Push(Numbered(2), 0), PushResult::Queued);

    EXPECT_EQ(TakeAll(inbox, 0), (std::vector<int32_t>{1, 2, 3}));
    ASSERT_EQ(old.ring().Push(Numbered(4), 0), PushResult::Queued);
    EXPECT_EQ(TakeAll(inbox, QueueInbox::kRetiredGraceNs - 1), std::vector<int32_t>{4});
    // Empty from here on for the whole grace: then only the current ring counts.
    EXPECT_TRUE(TakeAll(inbox, QueueInbox::kRetiredGraceNs).empty());
    ASSERT_EQ(current.ring().Push(Numbered(5), 0), PushResult::Queued);
    EXPECT_EQ(TakeAll(inbox, 2 * QueueInbox::kRetiredGraceNs), std::vector<int32_t>{5});
}

TEST(QueueInboxTest, CorruptRingsAreCountedAndEmptied)
{
    HeapRing heap;
    QueueInbox inbox(heap.ring(), nullptr);
    ASSERT_EQ(heap.ring().Push(Numbered(1), 0), PushResult::Queued);
    heap.ring().Header().tail = 5000;
    const uint64_t corrupt = ReadMessageCounters().corrupt;
    // The entry written before is real and still taken; then the counters are found wrong.
    EXPECT_EQ(TakeAll(inbox, 0), std::vector<int32_t>{1});
    int64_t sleepNs = 0;
    EXPECT_TRUE(inbox.ArmWake(0, &sleepNs)); // emptied, so it may sleep
    EXPECT_EQ(ReadMessageCounters().corrupt, corrupt + 1);
    ASSERT_EQ(heap.ring().Push(Numbered(2), 0), PushResult::QueuedWake);
    EXPECT_EQ(TakeAll(inbox, 0), std::vector<int32_t>{2});
}

} // namespace
