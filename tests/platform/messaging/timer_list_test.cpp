// SPDX-License-Identifier: MIT
// Timer bookkeeping: deadlines, restarts, kills and the kept phase, on a fake clock.
#include "platform/messaging/timer_list.h"

#include <gtest/gtest.h>

using platform::TimerList;

namespace {

constexpr int64_t kMs = 1000000;

TEST(TimerListTest, DueEveryPeriodKeepingThePhase)
{
    TimerList timers;
    timers.Set(1, 7, 16, 0);
    uint32_t window = 0;
    uint32_t id = 0;
    EXPECT_FALSE(timers.TakeDue(15 * kMs, window, id));
    EXPECT_EQ(timers.NextDue(), 16 * kMs);
    // Taken a little late, the next deadline stays on the 16 ms grid.
    ASSERT_TRUE(timers.TakeDue(18 * kMs, window, id));
    EXPECT_EQ(window, 1u);
    EXPECT_EQ(id, 7u);
    EXPECT_EQ(timers.NextDue(), 32 * kMs);
    // Far behind: one WM_TIMER, not a burst, and still on the grid.
    ASSERT_TRUE(timers.TakeDue(100 * kMs, window, id));
    EXPECT_FALSE(timers.TakeDue(100 * kMs, window, id));
    EXPECT_EQ(timers.NextDue(), 112 * kMs);
}

TEST(TimerListTest, SettingARunningIdRestartsIt)
{
    TimerList timers;
    timers.Set(1, 1, 100, 0);
    timers.Set(1, 1, 100, 60 * kMs);
    uint32_t window = 0;
    uint32_t id = 0;
    EXPECT_FALSE(timers.TakeDue(100 * kMs, window, id));
    EXPECT_TRUE(timers.TakeDue(160 * kMs, window, id));
    // A new period takes effect too.
    timers.Set(1, 1, 10, 160 * kMs);
    EXPECT_EQ(timers.NextDue(), 170 * kMs);
}

TEST(TimerListTest, KillStopsOneTimerAndKillWindowAllOfAWindow)
{
    TimerList timers;
    timers.Set(1, 1, 10, 0);
    timers.Set(1, 2, 20, 0);
    timers.Set(2, 1, 30, 0);
    EXPECT_TRUE(timers.Kill(1, 1));
    EXPECT_FALSE(timers.Kill(1, 1));
    EXPECT_EQ(timers.NextDue(), 20 * kMs);
    timers.KillWindow(1);
    EXPECT_EQ(timers.NextDue(), 30 * kMs);
    timers.KillWindow(2);
    EXPECT_EQ(timers.NextDue(), -1);
}

TEST(TimerListTest, MostOverdueComesFirstAndZeroPeriodIsOneMillisecond)
{
    TimerList timers;
    timers.Set(1, 1, 30, 0);
    timers.Set(1, 2, 10, 0);
    timers.Set(1, 3, 0, 0);
    uint32_t window = 0;
    uint32_t id = 0;
    ASSERT_TRUE(timers.TakeDue(40 * kMs, window, id));
    EXPECT_EQ(id, 3u);
    ASSERT_TRUE(timers.TakeDue(40 * kMs, window, id));
    EXPECT_EQ(id, 2u);
    ASSERT_TRUE(timers.TakeDue(40 * kMs, window, id));
    EXPECT_EQ(id, 1u);
    EXPECT_FALSE(timers.TakeDue(40 * kMs, window, id));
}

} // namespace
