// The queue ring and handle packing, driven directly in memory.
#include "platform/messaging/message_ring.h"
#include "platform/messaging/window_handle.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <memory>

using namespace platform;

namespace {

class RingTest : public ::testing::Test {
protected:
    static constexpr uint32_t kCapacity = 100;

    void SetUp() override
    {
        size_t bytes = MessageRing::BytesFor(kCapacity);
        memory_.reset(static_cast<char *>(std::aligned_alloc(64, (bytes + 63) / 64 * 64)));
        std::memset(memory_.get(), 0, bytes);
        ring_ = MessageRing::Create(memory_.get(), kCapacity);
        ASSERT_NE(ring_, nullptr);
    }

    static RingEntry Numbered(uint32_t n) { return MakeEntry(EntryKind::Post, 7, 1101, 0, n); }

    struct Free {
        void operator()(char *p) const { std::free(p); }
    };
    std::unique_ptr<char, Free> memory_;
    MessageRing *ring_ = nullptr;
};

TEST_F(RingTest, KeepsOrderAndStopsAtCapacityLessTheReserve)
{
    uint32_t queued = 0;
    while (ring_->Push(Numbered(queued), 10) != PushResult::Full)
        ++queued;
    EXPECT_EQ(queued, kCapacity - 10);
    // The reserve is still there for whoever may use it (answers to sends).
    uint32_t reserved = 0;
    while (ring_->Push(Numbered(queued + reserved), 0) != PushResult::Full)
        ++reserved;
    EXPECT_EQ(reserved, 10u);

    RingEntry entry;
    for (uint32_t n = 0; n < kCapacity; ++n) {
        ASSERT_EQ(ring_->Pop(entry), PopResult::Entry);
        EXPECT_EQ(entry.lParam, static_cast<int32_t>(n));
        EXPECT_TRUE(IsWellFormed(entry));
    }
    EXPECT_EQ(ring_->Pop(entry), PopResult::Empty);
    // Wrapping around works like the first lap.
    EXPECT_EQ(ring_->Push(Numbered(5), 10), PushResult::Queued);
    ASSERT_EQ(ring_->Pop(entry), PopResult::Entry);
    EXPECT_EQ(entry.lParam, 5);
}

TEST_F(RingTest, WakeIsAskedForOnlyOnceAfterArming)
{
    EXPECT_EQ(ring_->Push(Numbered(1), 0), PushResult::Queued);
    EXPECT_FALSE(ring_->ArmWake()); // not empty: the consumer must not sleep
    RingEntry entry;
    ASSERT_EQ(ring_->Pop(entry), PopResult::Entry);
    EXPECT_TRUE(ring_->ArmWake());
    EXPECT_EQ(ring_->Push(Numbered(2), 0), PushResult::QueuedWake);
    EXPECT_EQ(ring_->Push(Numbered(3), 0), PushResult::Queued);
}

TEST_F(RingTest, OpenChecksTheLayout)
{
    size_t bytes = MessageRing::BytesFor(kCapacity);
    EXPECT_EQ(MessageRing::Open(memory_.get(), bytes), ring_);
    EXPECT_EQ(MessageRing::Open(memory_.get(), bytes - 1), nullptr);
    EXPECT_EQ(MessageRing::Open(memory_.get(), 8), nullptr);
    std::memset(memory_.get(), 0xFF, 4);
    EXPECT_EQ(MessageRing::Open(memory_.get(), bytes), nullptr);
}

TEST(RingEntryTest, AnyChangedFieldOrUnknownKindIsMalformed)
{
    RingEntry good = MakeEntry(EntryKind::Send, 1, 2, 3, -4, 5, 6);
    ASSERT_TRUE(IsWellFormed(good));
    for (size_t field = 0; field < sizeof(RingEntry) / 4; ++field) {
        RingEntry bad = good;
        reinterpret_cast<uint32_t *>(&bad)[field] ^= 0x100;
        EXPECT_FALSE(IsWellFormed(bad)) << "field " << field;
    }
    RingEntry unknown = good;
    unknown.kind = 9;
    unknown.check = EntryCheck(unknown);
    EXPECT_FALSE(IsWellFormed(unknown));
}

TEST(WindowHandleTest, PacksIndexAndGenerationAndNeverGivesZero)
{
    struct Case {
        uint32_t index;
        uint32_t generation;
    };
    const Case cases[] = {{0, 1}, {1023, 1}, {5, 77}, {1023, UINT32_MAX / kMaxWindows}};
    for (const auto &c : cases) {
        uint32_t handle = PackHandle(c.index, c.generation, kMaxWindows);
        EXPECT_NE(handle, 0u);
        EXPECT_EQ(HandleIndex(handle, kMaxWindows), c.index);
        EXPECT_EQ(HandleGeneration(handle, kMaxWindows), c.generation);
    }
    EXPECT_EQ(NextGeneration(0, kMaxWindows), 1u);
    EXPECT_EQ(NextGeneration(1, kMaxWindows), 2u);
    EXPECT_EQ(NextGeneration(UINT32_MAX / kMaxWindows, kMaxWindows), 1u);
}

} // namespace
