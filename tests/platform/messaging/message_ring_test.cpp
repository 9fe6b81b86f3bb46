// SPDX-License-Identifier: MIT
// The queue ring and handle packing, driven directly in memory.
#include "platform/messaging/message_ring.h"
#include "platform/messaging/window_handle.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <memory>

using namespace platform;

namespace {

// Drives a message ring laid out in plain heap memory, with producer and consumer on one thread,
// so every interleaving is written out as a fixed order of calls. The fixture creates the ring and
// binds a consumer to it; tests push numbered entries and check that Pop returns the same numbers
// in order. Further tests stall a producer between claim and publish, overwrite the shared header,
// and open the block with wrong sizes. The last two tests need no ring and check entry validation
// and the packing of window handles.
class RingTest : public ::testing::Test {
protected:
    static constexpr uint32_t kCapacity = 100;

    void SetUp() override
    {
        size_t bytes = MessageRing::BytesFor(kCapacity);
        // aligned_alloc wants a size that is a multiple of the alignment, so the byte count is
        // rounded up to the next 64: 130 becomes 193 / 64 * 64 = 192.
        memory_.reset(static_cast<char *>(std::aligned_alloc(64, (bytes + 63) / 64 * 64)));
        std::memset(memory_.get(), 0, bytes);
        ring_ = MessageRing::Create(memory_.get(), kCapacity);
        ASSERT_TRUE(ring_.IsValid());
        consumer_ = RingConsumer(ring_);
    }

    // The number travels in lParam, which the tests read back to check order.
    static RingEntry Numbered(uint32_t n) { return MakeEntry(EntryKind::Post, 7, 1101, 0, n); }

    // Memory from aligned_alloc must go back through free; the default deleter would call delete
    // on it.
    struct Free {
        void operator()(char *p) const { std::free(p); }
    };
    // Declared before the ring and consumer that work on this block, so it is destroyed after
    // them.
    std::unique_ptr<char, Free> memory_;
    MessageRing ring_;
    RingConsumer consumer_;
};

TEST_F(RingTest, KeepsOrderAndStopsAtCapacityLessTheReserve)
{
    uint32_t queued = 0;
    // The second argument is the number of places this push must leave free: with 10 of 100
    // reserved, the 91st push is refused.
    while (ring_.Push(Numbered(queued), 10) != PushResult::Full)
        ++queued;
    EXPECT_EQ(queued, kCapacity - 10);
    // The reserve is still there for whoever may use it (answers to sends).
    uint32_t reserved = 0;
    // Numbering continues from the first loop, so the pops below can expect one unbroken run from
    // 0 to 99.
    while (ring_.Push(Numbered(queued + reserved), 0) != PushResult::Full)
        ++reserved;
    EXPECT_EQ(reserved, 10u);

    RingEntry entry;
    for (uint32_t n = 0; n < kCapacity; ++n) {
        ASSERT_EQ(consumer_.Pop(entry), PopResult::Entry);
        EXPECT_EQ(entry.lParam, static_cast<int32_t>(n));
        EXPECT_TRUE(IsWellFormed(entry));
    }
    EXPECT_EQ(consumer_.Pop(entry), PopResult::Empty);
    // Wrapping around works like the first lap.
    EXPECT_EQ(ring_.Push(Numbered(5), 10), PushResult::Queued);
    ASSERT_EQ(consumer_.Pop(entry), PopResult::Entry);
    EXPECT_EQ(entry.lParam, 5);
}

TEST_F(RingTest, WakeIsAskedForOnlyOnceAfterArming)
{
    EXPECT_EQ(ring_.Push(Numbered(1), 0), PushResult::Queued);
    EXPECT_EQ(consumer_.ArmWake(), PopResult::Entry); // not empty: the consumer must not sleep
    RingEntry entry;
    ASSERT_EQ(consumer_.Pop(entry), PopResult::Entry);
    EXPECT_EQ(consumer_.ArmWake(), PopResult::Empty);
    // The push that finds the consumer armed is told to wake it and uses the arming up, so the
    // push after it gets plain Queued.
    EXPECT_EQ(ring_.Push(Numbered(2), 0), PushResult::QueuedWake);
    EXPECT_EQ(ring_.Push(Numbered(3), 0), PushResult::Queued);
}

// Nonsense another process of the user may write into the shared header or slots: the
// consumer empties the ring once, counts it, and the ring works again; nothing is read outside
// it (the address sanitizer watches) and no push loops.
TEST_F(RingTest, NonsenseInTheSharedMemoryEmptiesTheRingOnce)
{
    struct Case {
        const char *what;
        // A plain function pointer, so the lambdas below cannot capture and get the header and
        // ring as arguments.
        void (*spoil)(RingHeader &header, MessageRing &ring);
    };
    const Case cases[] = {
        {"capacity 0", [](RingHeader &h, MessageRing &) { h.capacity = 0; }},
        {"capacity huge", [](RingHeader &h, MessageRing &) { h.capacity = UINT32_MAX; }},
        {"tail far ahead", [](RingHeader &h, MessageRing &) { h.tail = h.tail + 1000000; }},
        {"tail at the end of its range",
         [](RingHeader &h, MessageRing &) { h.tail = UINT64_MAX - 2; }},
        {"tail behind the head", [](RingHeader &h, MessageRing &) { h.tail = 0; }},
        {"head ahead of the tail", [](RingHeader &h, MessageRing &) { h.head = h.tail + 50; }},
        {"head huge", [](RingHeader &h, MessageRing &) { h.head = UINT64_MAX; }},
        {"magic", [](RingHeader &h, MessageRing &) { h.magic = 0; }},
        {"slot turns",
         [](RingHeader &h, MessageRing &ring) {
             // Spoils five slots from the tail on, more than the three pushes below will try to
             // use.
             for (uint64_t p = h.tail; p < h.tail + 5; ++p)
                 ring.SlotAt(p).turn = 0xdeadbeefdeadbeef;
         }},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        // Builds a fresh block, ring and consumer for each case, so damage from one does not leak
        // into the next.
        SetUp();
        // Some traffic first, so that the counters are past their start.
        RingEntry entry;
        // 130 rounds exceed the capacity of 100, so slots have already been reused.
        for (uint32_t n = 0; n < 130; ++n) {
            ASSERT_EQ(ring_.Push(Numbered(n), 0), PushResult::Queued);
            ASSERT_EQ(consumer_.Pop(entry), PopResult::Entry);
        }
        // Leaves one entry unread, so the header is spoilt while the ring is not empty.
        ASSERT_EQ(ring_.Push(Numbered(1), 0), PushResult::Queued);
        c.spoil(ring_.Header(), ring_);

        for (int n = 0; n < 3; ++n) {
            PushResult pushed = ring_.Push(Numbered(2), 0); // must not crash or loop
            EXPECT_NE(pushed, PushResult::Full) << "a spoilt ring is reported, not full";
        }
        int corrupt = 0;
        // Bounded, so a consumer that kept reporting trouble would fail the checks below instead
        // of hanging the test. One old entry, three pushes, one Corrupt and the final Empty fit
        // within eight.
        for (int n = 0; n < 8; ++n) {
            PopResult popped = consumer_.Pop(entry);
            corrupt += popped == PopResult::Corrupt;
            if (popped == PopResult::Empty)
                break;
        }
        EXPECT_LE(corrupt, 1);
        EXPECT_EQ(consumer_.Pop(entry), PopResult::Empty);
        // Working again: order and capacity as before.
        uint32_t queued = 0;
        while (ring_.Push(Numbered(queued), 10) != PushResult::Full)
            ++queued;
        EXPECT_EQ(queued, kCapacity - 10);
        for (uint32_t n = 0; n < queued; ++n) {
            ASSERT_EQ(consumer_.Pop(entry), PopResult::Entry);
            EXPECT_EQ(entry.lParam, static_cast<int32_t>(n));
        }
    }
}

TEST_F(RingTest, ASlotClaimedButNotWrittenHoldsTheHeadUntilWrittenOrGivenUp)
{
    RingClaim stalled;
    // Claim is the first half of a push: it takes the place in the queue, and Publish fills it
    // later.
    ASSERT_EQ(ring_.Claim(0, &stalled), PushResult::Queued);
    EXPECT_EQ(ring_.Push(Numbered(2), 0), PushResult::Queued);
    RingEntry entry;
    // Entry 2 is complete, but Pop does not skip the unwritten slot in front of it, as that would
    // break the order.
    EXPECT_EQ(consumer_.Pop(entry), PopResult::Pending);
    // Arming takes effect even though the answer is Pending, which is why the late Publish below
    // returns QueuedWake.
    EXPECT_EQ(consumer_.ArmWake(), PopResult::Pending);
    // Written late: it comes first, in its turn.
    EXPECT_EQ(ring_.Publish(stalled, Numbered(1)), PushResult::QueuedWake);
    ASSERT_EQ(consumer_.Pop(entry), PopResult::Entry);
    EXPECT_EQ(entry.lParam, 1);
    ASSERT_EQ(consumer_.Pop(entry), PopResult::Entry);
    EXPECT_EQ(entry.lParam, 2);

    // Given up: the ring goes on, and when its producer resumes a lap later it learns that
    // nothing was queued and writes nothing over the entry that now has its slot.
    ASSERT_EQ(ring_.Claim(0, &stalled), PushResult::Queued);
    EXPECT_EQ(ring_.Push(Numbered(4), 0), PushResult::Queued);
    EXPECT_TRUE(consumer_.Abandon());
    ASSERT_EQ(consumer_.Pop(entry), PopResult::Entry);
    EXPECT_EQ(entry.lParam, 4);
    // If the stalled claim is at position p, entry 4 was at p + 1 and these pushes take p + 2 to p
    // + 101. Position p + 100 falls in the stalled slot one lap later.
    for (uint32_t n = 0; n < kCapacity; ++n)
        ASSERT_NE(ring_.Push(Numbered(100 + n), 0), PushResult::Full);
    EXPECT_EQ(ring_.Publish(stalled, Numbered(3)), PushResult::Abandoned);
    // Each entry must come out intact, which shows that the refused Publish wrote nothing.
    for (uint32_t n = 0; n < kCapacity; ++n) {
        ASSERT_EQ(consumer_.Pop(entry), PopResult::Entry);
        EXPECT_EQ(entry.lParam, static_cast<int32_t>(100 + n));
        EXPECT_TRUE(IsWellFormed(entry));
    }
    EXPECT_EQ(consumer_.Pop(entry), PopResult::Empty);
    // With no stalled claim at the head there is nothing to give up.
    EXPECT_FALSE(consumer_.Abandon());
}

TEST_F(RingTest, EntriesTheConsumerStillHoldsCountAsQueued)
{
    RingEntry entry;
    for (uint32_t n = 0; n < 40; ++n) {
        ASSERT_EQ(ring_.Push(Numbered(n), 10), PushResult::Queued);
        ASSERT_EQ(consumer_.Pop(entry), PopResult::Entry);
    }
    // The 40 entries already popped count against capacity again, leaving 100 - 10 - 40 = 50
    // places.
    consumer_.SetBacklog(40);
    uint32_t queued = 0;
    while (ring_.Push(Numbered(queued), 10) != PushResult::Full)
        ++queued;
    EXPECT_EQ(queued, kCapacity - 10 - 40);
    consumer_.SetBacklog(0);
    EXPECT_EQ(ring_.Push(Numbered(queued), 10), PushResult::Queued);
}

TEST_F(RingTest, OpenChecksTheLayout)
{
    size_t bytes = MessageRing::BytesFor(kCapacity);
    EXPECT_TRUE(MessageRing::Open(memory_.get(), bytes, kCapacity).IsValid());
    EXPECT_FALSE(MessageRing::Open(memory_.get(), bytes - 1, kCapacity).IsValid());
    EXPECT_FALSE(MessageRing::Open(memory_.get(), 8, kCapacity).IsValid());
    // The caller's capacity must agree with the one the ring was created with.
    EXPECT_FALSE(MessageRing::Open(memory_.get(), bytes, kCapacity + 1).IsValid());
    // Comes last because it damages the block; the size and capacity are the ones accepted above.
    std::memset(memory_.get(), 0xFF, 4);
    EXPECT_FALSE(MessageRing::Open(memory_.get(), bytes, kCapacity).IsValid());
}

TEST(RingEntryTest, AnyChangedFieldOrUnknownKindIsMalformed)
{
    RingEntry good = MakeEntry(EntryKind::Send, 1, 2, 3, -4, 5, 6);
    ASSERT_TRUE(IsWellFormed(good));
    // Walks the entry as 32-bit words, so the check word itself is also altered once.
    for (size_t field = 0; field < sizeof(RingEntry) / 4; ++field) {
        RingEntry bad = good;
        reinterpret_cast<uint32_t *>(&bad)[field] ^= 0x100;
        EXPECT_FALSE(IsWellFormed(bad)) << "field " << field;
    }
    RingEntry unknown = good;
    unknown.kind = 9;
    // Recomputes the check so that only the unknown kind can cause the refusal.
    unknown.check = EntryCheck(unknown);
    EXPECT_FALSE(IsWellFormed(unknown));
}

TEST(WindowHandleTest, PacksIndexAndGenerationAndNeverGivesZero)
{
    struct Case {
        uint32_t index;
        uint32_t generation;
    };
    // Covers the lowest index and generation, where a zero handle is closest, and the largest
    // generation that a 32-bit handle can hold.
    const Case cases[] = {{0, 1}, {1023, 1}, {5, 77}, {1023, UINT32_MAX / kMaxWindows}};
    for (const auto &c : cases) {
        uint32_t handle = PackHandle(c.index, c.generation, kMaxWindows);
        EXPECT_NE(handle, 0u);
        EXPECT_EQ(HandleIndex(handle, kMaxWindows), c.index);
        EXPECT_EQ(HandleGeneration(handle, kMaxWindows), c.generation);
    }
    EXPECT_EQ(NextGeneration(0, kMaxWindows), 1u);
    EXPECT_EQ(NextGeneration(1, kMaxWindows), 2u);
    // After the largest generation the count restarts at 1, not 0.
    EXPECT_EQ(NextGeneration(UINT32_MAX / kMaxWindows, kMaxWindows), 1u);
}

} // namespace
