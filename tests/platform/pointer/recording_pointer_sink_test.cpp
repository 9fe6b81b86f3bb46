// SPDX-License-Identifier: MIT
// The recorder: what it keeps, what it drops, and reading it while the tick records.
#include "platform/pointer/recording_pointer_sink.h"

#include <atomic>
#include <gtest/gtest.h>
#include <thread>

namespace {

using namespace platform;

TEST(RecordingPointerSinkTest, KeepsEventsInOrderUpToItsCapacity)
{
    // Five events go into three places: the first three stay and the last two are only counted. A
    // full recorder drops the newest event and never overwrites an older one.
    RecordingPointerSink recorder(3);
    recorder.Inject({.dx = 1, .dy = -1});
    recorder.Inject({.pressed = kLeftButton});
    recorder.Inject({}); // kept as called, even with nothing to inject
    recorder.Inject({.released = kLeftButton});
    recorder.Inject({.dx = 2, .dy = 2});

    const std::vector<PointerInput> expected = {{.dx = 1, .dy = -1}, {.pressed = kLeftButton}, {}};
    EXPECT_EQ(recorder.Events(), expected);
    EXPECT_EQ(recorder.size(), 3u);
    EXPECT_EQ(recorder.dropped(), 2u);

    // Clearing resets the drop count as well as the events and frees the capacity, so the next
    // event is kept again.
    recorder.Clear();
    EXPECT_TRUE(recorder.Events().empty());
    EXPECT_EQ(recorder.dropped(), 0u);
    recorder.Inject({.pressed = kRightButton});
    EXPECT_EQ(recorder.Events(), (std::vector<PointerInput>{{.pressed = kRightButton}}));
}

TEST(RecordingPointerSinkTest, ZeroCapacityOnlyCounts)
{
    RecordingPointerSink recorder(0);
    recorder.Inject({.dx = 1, .dy = 1});
    EXPECT_TRUE(recorder.Events().empty());
    EXPECT_EQ(recorder.dropped(), 1u);
}

TEST(RecordingPointerSinkTest, ReaderSeesCompleteEventsWhileTheTickRecords)
{
    constexpr int kEvents = 5000;
    // Room for every event, so nothing is dropped and the reader can reach the full count.
    RecordingPointerSink recorder(kEvents);
    std::atomic<bool> done{false};
    std::thread tick([&] {
        for (int i = 0; i < kEvents; ++i)
            recorder.Inject({.dx = i, .dy = -i});
        // Pairs with the acquire load in the reader's loop: once done is seen, all injections have
        // happened and size() is final.
        done.store(true, std::memory_order_release);
    });
    size_t seen = 0;
    bool consistent = true;
    // The second condition gives the reader another pass for events recorded after its last
    // snapshot.
    while (!done.load(std::memory_order_acquire) || seen < recorder.size()) {
        const std::vector<PointerInput> events = recorder.Events();
        ASSERT_GE(events.size(), seen); // what was seen stays seen
        for (size_t i = 0; i < events.size(); ++i) {
            const int n = static_cast<int>(i);
            // Event i must be exactly {i, -i}, so a torn, missing or misplaced event shows up as a
            // mismatch.
            consistent = consistent && events[i] == PointerInput{.dx = n, .dy = -n};
        }
        seen = events.size();
    }
    tick.join();
    EXPECT_TRUE(consistent) << "a reader saw a half-written event";
    EXPECT_EQ(seen, static_cast<size_t>(kEvents));
}

} // namespace
