// SPDX-License-Identifier: MIT
// Window timers on a dispatching thread: the period is kept, a set restarts, a kill stops.
// Only lower bounds on time are asserted: a loaded machine may be late, never early.
#include "tests/support/child_process.h"

#include "platform/messaging/window_messages.h"

#include <gtest/gtest.h>

#include <chrono>
#include <thread>
#include <vector>

using namespace platform;
using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;

namespace {

// TickProc fills this through the window's user pointer. Each entry pairs a timer id with the
// moment its message was dispatched, so tests can tell timers apart and measure delays.
struct Ticks {
    std::vector<std::pair<uint32_t, Clock::time_point>> seen;
};

int32_t TickProc(uint32_t window, uint32_t message, uint32_t wParam, int32_t lParam, void *user)
{
    if (message == WM_TIMER)
        static_cast<Ticks *>(user)->seen.emplace_back(wParam, Clock::now());
    return DefaultWindowProcedure(window, message, wParam, lParam);
}

class WindowTimerTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The address of ticks_ comes back as TickProc's user argument, which is cast to Ticks
        // without a check, so the two types must stay in step.
        window_ = CreateMessageWindow("Timers", "T", &TickProc, &ticks_);
        ASSERT_NE(window_, 0u);
    }

    // Dispatches until `count` ticks were seen, or for at most `limit`.
    void DispatchFor(size_t count, std::chrono::milliseconds limit)
    {
        // One fixed end bounds the whole wait: each pass hands DispatchMessages only the time
        // still left, however many calls it takes to reach the count.
        auto end = Clock::now() + limit;
        while (ticks_.seen.size() < count && Clock::now() < end)
            DispatchMessages(static_cast<int>(
                std::chrono::duration_cast<std::chrono::milliseconds>(end - Clock::now()).count()));
    }

    irrtest::ScopedRuntimeDir dir_;
    Ticks ticks_;
    uint32_t window_ = 0;
};

TEST_F(WindowTimerTest, TicksEveryPeriodWithItsIdAndNeverEarly)
{
    // Read before the timer is set; a reading taken afterwards could make a punctual tick look
    // early.
    auto start = Clock::now();
    ASSERT_TRUE(SetWindowTimer(window_, 7, 20));
    DispatchFor(10, 30s);
    // The count is checked only between DispatchMessages calls, so equality also requires that no
    // single call ran past the tenth tick.
    ASSERT_EQ(ticks_.seen.size(), 10u);
    for (size_t n = 0; n < ticks_.seen.size(); ++n) {
        EXPECT_EQ(ticks_.seen[n].first, 7u);
        // Deadlines are absolute: tick n comes no earlier than (n + 1) periods after the set.
        EXPECT_GE(ticks_.seen[n].second - start, 20ms * static_cast<int>(n + 1));
    }
}

TEST_F(WindowTimerTest, SettingARunningIdRestartsIt)
{
    ASSERT_TRUE(SetWindowTimer(window_, 1, 150));
    // Leaves about 50 ms of the first period. Had the second set not restarted the timer, the tick
    // would come some 50 ms after restart and miss the 150 ms bound.
    std::this_thread::sleep_for(100ms);
    auto restart = Clock::now();
    ASSERT_TRUE(SetWindowTimer(window_, 1, 150));
    DispatchFor(1, 30s);
    ASSERT_EQ(ticks_.seen.size(), 1u);
    EXPECT_GE(ticks_.seen[0].second - restart, 150ms);
}

TEST_F(WindowTimerTest, KillStopsTicksAndLeavesOtherIdsRunning)
{
    ASSERT_TRUE(SetWindowTimer(window_, 1, 10));
    ASSERT_TRUE(SetWindowTimer(window_, 2, 15));
    DispatchFor(1, 30s);
    ASSERT_TRUE(KillWindowTimer(window_, 1));
    EXPECT_FALSE(KillWindowTimer(window_, 1));
    // Nothing is dispatched between the kill and this count, so a tick of timer 1 that was already
    // due must not show up later either.
    size_t before = ticks_.seen.size();
    DispatchFor(before + 5, 30s);
    for (size_t n = before; n < ticks_.seen.size(); ++n)
        EXPECT_EQ(ticks_.seen[n].first, 2u);
    ASSERT_TRUE(KillWindowTimer(window_, 2));
    size_t after = ticks_.seen.size();
    // 100 ms spans six periods of timer 2, enough for a surviving timer to show itself.
    DispatchMessages(100);
    EXPECT_EQ(ticks_.seen.size(), after);
}

TEST_F(WindowTimerTest, TimersGoWithTheirWindowAndBelongToItsThread)
{
    // Starts as true so that only a refusal from the other thread can turn it false.
    bool setElsewhere = true;
    std::thread other([&] { setElsewhere = SetWindowTimer(window_, 3, 10); });
    other.join();
    EXPECT_FALSE(setElsewhere);
    // The same id and period succeed on the window's own thread, so the refusal above was due to
    // the thread and not the arguments.
    ASSERT_TRUE(SetWindowTimer(window_, 3, 10));
    ASSERT_TRUE(DestroyMessageWindow(window_));
    EXPECT_FALSE(KillWindowTimer(window_, 3));
    DispatchMessages(60);
    EXPECT_TRUE(ticks_.seen.empty());
}

} // namespace
