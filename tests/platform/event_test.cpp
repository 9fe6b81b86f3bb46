// SPDX-License-Identifier: MIT
// The manual-reset event that tells a stopping thread that the reader has ended.
#include "platform/core/event.h"

#include <gtest/gtest.h>

#include <thread>

using namespace std::chrono_literals;

TEST(ManualResetEvent, WaitTimesOutWhileUnsignalled)
{
    platform::ManualResetEvent event;
    EXPECT_FALSE(event.Wait(20ms));
}

TEST(ManualResetEvent, SetWakesWaiterAndStaysSetUntilReset)
{
    platform::ManualResetEvent event;
    std::thread setter([&] {
        std::this_thread::sleep_for(10ms);
        event.Set();
    });
    EXPECT_TRUE(event.Wait(10s));
    setter.join();
    EXPECT_TRUE(event.Wait(0ms)); // manual reset: still signalled for the next waiter
    event.Reset();
    EXPECT_FALSE(event.IsSet());
    EXPECT_FALSE(event.Wait(0ms));
}
