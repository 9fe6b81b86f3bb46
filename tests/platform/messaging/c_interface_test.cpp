// SPDX-License-Identifier: MIT
// The C interface, used the way a C application uses it.
#include "tests/platform/messaging/c_event_loop.h"
#include "tests/support/child_process.h"

#include "platform/platform.h"

#include <gtest/gtest.h>

namespace {

// The first loop returns 10 + 20 from its posts plus 3 timer ticks, the second 4 + 3 through its
// quit code. Both windows are destroyed on close, so the class finds nothing afterwards.
TEST(CInterfaceTest, ApplicationLoopsOverTheThreadDescriptorAndOverRun)
{
    irrtest::ScopedRuntimeDir dir;
    EXPECT_EQ(RunPollLoopExample(), 33);
    EXPECT_EQ(RunQuitLoopExample(), 7);
    EXPECT_EQ(irr_find_window("CApp", nullptr), 0u);
}

TEST(CInterfaceTest, FailuresAreReportedAsZero)
{
    irrtest::ScopedRuntimeDir dir;
    EXPECT_EQ(irr_post(12345, IRR_WM_USER, 0, 0), 0);
    EXPECT_EQ(irr_send(12345, IRR_WM_USER, 0, 0), 0);
    EXPECT_EQ(irr_is_window(0), 0);
    EXPECT_EQ(irr_destroy_window(12345), 0);
    EXPECT_EQ(irr_set_timer(12345, 1, 10), 0);
    EXPECT_EQ(irr_kill_timer(12345, 1), 0);
    EXPECT_EQ(irr_create_window(nullptr, nullptr, nullptr, nullptr), 0u);
    // Unlike the calls above, these succeed without any window; 0 here means nothing was
    // dispatched.
    EXPECT_GE(irr_thread_fd(), 0);
    EXPECT_EQ(irr_dispatch(0), 0);
}

} // namespace
