// The recorder: what it keeps, what it drops, and reading it while the tick records.
#include "platform/pointer/recording_pointer_sink.h"

#include <atomic>
#include <gtest/gtest.h>
#include <thread>

namespace {

using namespace platform;

TEST(RecordingPointerSinkTest, KeepsEventsInOrderUpToItsCapacity)
{
    RecordingPointerSink recorder(3);
    recorder.MouseEvent(MOUSEEVENTF_MOVE, 1, -1);
    recorder.MouseEvent(MOUSEEVENTF_LEFTDOWN, 0, 0);
    recorder.MouseEvent(0, 7, 7); // kept as called, even with nothing to inject
    recorder.MouseEvent(MOUSEEVENTF_LEFTUP, 0, 0);
    recorder.MouseEvent(MOUSEEVENTF_MOVE, 2, 2);

    const std::vector<RecordedMouseEvent> expected = {
        {MOUSEEVENTF_MOVE, 1, -1}, {MOUSEEVENTF_LEFTDOWN, 0, 0}, {0, 7, 7}};
    EXPECT_EQ(recorder.Events(), expected);
    EXPECT_EQ(recorder.size(), 3u);
    EXPECT_EQ(recorder.dropped(), 2u);

    recorder.Clear();
    EXPECT_TRUE(recorder.Events().empty());
    EXPECT_EQ(recorder.dropped(), 0u);
    recorder.MouseEvent(MOUSEEVENTF_RIGHTDOWN, 0, 0);
    EXPECT_EQ(recorder.Events(), (std::vector<RecordedMouseEvent>{{MOUSEEVENTF_RIGHTDOWN, 0, 0}}));
}

TEST(RecordingPointerSinkTest, ZeroCapacityOnlyCounts)
{
    RecordingPointerSink recorder(0);
    recorder.MouseEvent(MOUSEEVENTF_MOVE, 1, 1);
    EXPECT_TRUE(recorder.Events().empty());
    EXPECT_EQ(recorder.dropped(), 1u);
}

TEST(RecordingPointerSinkTest, ReaderSeesCompleteEventsWhileTheTickRecords)
{
    constexpr int kEvents = 5000;
    RecordingPointerSink recorder(kEvents);
    std::atomic<bool> done{false};
    std::thread tick([&] {
        for (int i = 0; i < kEvents; ++i)
            recorder.MouseEvent(MOUSEEVENTF_MOVE, i, -i);
        done.store(true, std::memory_order_release);
    });
    size_t seen = 0;
    bool consistent = true;
    while (!done.load(std::memory_order_acquire) || seen < recorder.size()) {
        const std::vector<RecordedMouseEvent> events = recorder.Events();
        ASSERT_GE(events.size(), seen); // what was seen stays seen
        for (size_t i = 0; i < events.size(); ++i) {
            const int n = static_cast<int>(i);
            consistent = consistent && events[i] == RecordedMouseEvent{MOUSEEVENTF_MOVE, n, -n};
        }
        seen = events.size();
    }
    tick.join();
    EXPECT_TRUE(consistent) << "a reader saw a half-written event";
    EXPECT_EQ(seen, static_cast<size_t>(kEvents));
}

} // namespace
