// SPDX-License-Identifier: MIT
// What a process keeps of the queues it delivers to: found without a lock while other threads
// open, replace and forget them. Real ring files; run under the sanitizers, a queue freed while
// a post still held it shows as a use after free.
#include "tests/support/child_process.h"

#include "platform/messaging/peer_queues.h"
#include "platform/messaging/ring_file.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstdio>
#include <memory>
#include <random>
#include <thread>
#include <vector>

using namespace platform;

namespace {

class PeerQueuesTest : public ::testing::Test {
protected:
    std::string RingPath(uint32_t queue) const
    {
        char name[32];
        std::snprintf(name, sizeof name, "/q-%08x.ring", queue);
        return dir_.Path() + name;
    }
    std::string SocketPath(uint32_t queue) const { return RingPath(queue) + ".sock"; }

    irrtest::ScopedRuntimeDir dir_;
};

TEST_F(PeerQueuesTest, AQueueIsKeptUntilForgottenAndItsSlotNamesOnlyIt)
{
    // Queues 7 and 7 + kMaxQueues share a slot.
    const uint32_t first = 7;
    const uint32_t second = 7 + kMaxQueues;
    auto firstRing = RingFile::Create(RingPath(first));
    auto secondRing = RingFile::Create(RingPath(second));
    ASSERT_TRUE(firstRing && secondRing);
    PeerQueues peers;
    EXPECT_FALSE(peers.Find(first));
    EXPECT_FALSE(peers.Open(99, RingPath(99), SocketPath(99))) << "no ring file, no queue";

    PeerQueues::Use kept = peers.Open(first, RingPath(first), SocketPath(first));
    ASSERT_TRUE(kept);
    EXPECT_EQ(kept->wakeFd, -1) << "nobody receives at the socket path";
    EXPECT_EQ(peers.Find(first).operator->(), kept.operator->());
    EXPECT_FALSE(peers.Find(second));

    // The slot's next queue replaces it; the post that still holds the first one keeps it.
    PeerQueues::Use replacing = peers.Open(second, RingPath(second), SocketPath(second));
    ASSERT_TRUE(replacing);
    EXPECT_EQ(replacing->queue, second);
    EXPECT_FALSE(peers.Find(first));
    EXPECT_EQ(kept->queue, first);
    EXPECT_EQ(kept->ring.Header().capacity, MessageRing::kCapacity);

    peers.Forget(kept); // replaced already: the second stays
    EXPECT_TRUE(peers.Find(second));
    peers.Forget(replacing);
    EXPECT_FALSE(peers.Find(second));
}

// Posting threads find, open and forget queues whose slots they share, as posts to queues that
// come and go (and whose rings are made again) do.
TEST_F(PeerQueuesTest, ThreadsFindOpenAndForgetTogether)
{
    const uint32_t queues[] = {3, 3 + kMaxQueues, 3 + 2 * kMaxQueues, 4};
    std::vector<std::unique_ptr<RingFile>> rings;
    for (uint32_t queue : queues) {
        rings.push_back(RingFile::Create(RingPath(queue)));
        ASSERT_TRUE(rings.back());
    }
    PeerQueues peers;
    std::atomic<int> wrong{0};
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t) {
        threads.emplace_back([&, t] {
            std::mt19937 random(static_cast<unsigned>(t));
            for (int round = 0; round < 3000; ++round) {
                const uint32_t queue = queues[random() % std::size(queues)];
                PeerQueues::Use use = peers.Find(queue);
                if (!use)
                    use = peers.Open(queue, RingPath(queue), SocketPath(queue));
                if (!use || use->queue != queue ||
                    use->ring.Header().capacity != MessageRing::kCapacity)
                    ++wrong;
                if (random() % 4 == 0)
                    peers.Forget(use);
                std::this_thread::yield();
                if (use && use->queue != queue)
                    ++wrong; // still readable after a forget by anyone
            }
        });
    }
    for (std::thread &thread : threads)
        thread.join();
    EXPECT_EQ(wrong.load(), 0);
}

} // namespace
