// SPDX-License-Identifier: MIT
// What reaches the system's pointer and the standby window: button edges, motion, and the
// activity announcements with their idle-tick accounting.
#include "pembrix/pembrix.h"
#include "receiver/pointer/pointer_emit.h"
#include "receiver/pointer/pointer_standby.h"
#include "tests/receiver/pointer/pointer_harness.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

using platform::kLeftButton;
using platform::kMiddleButton;
using platform::kRightButton;
using platform::PointerInput;
using testing_support::FakeStandbyWindows;
using testing_support::PointerHarness;
using testing_support::PostedMessage;
using testing_support::RecordingSink;

struct ButtonStep {
    uint8_t code;
    bool injected;
    uint32_t pressed, released; // the injected edges
    bool announced;
};

TEST(PointerButtons, SequenceInjectsEdgesAndAnnouncesPresses)
{
    const uint32_t leftRight = kLeftButton | kRightButton;
    const ButtonStep steps[] = {
        {0x39, true, kLeftButton, 0, true},  // left down
        {0x39, false, 0, 0, false},          // unchanged: nothing
        {0x3B, true, kRightButton, 0, true}, // right down
        {0x38, true, 0, leftRight, false},   // left and right up: all up never announces
        {0x3F, true, leftRight | kMiddleButton, 0, true}, // all three down
        {0x3C, true, 0, leftRight, true},                 // left and right up, middle still down
    };
    PointerHarness h;
    for (const ButtonStep &s : steps) {
        h.sink.calls.clear();
        h.windows.posts.clear();
        h.Ready(s.code);
        if (!s.injected) {
            EXPECT_TRUE(h.sink.calls.empty()) << std::hex << int(s.code);
        } else {
            const std::vector<PointerInput> want{{.pressed = s.pressed, .released = s.released}};
            EXPECT_EQ(h.sink.calls, want) << std::hex << int(s.code);
        }
        const std::vector<PostedMessage> announced{{h.standbyWindow, WM_WMD_ACTIVITY, 0, 0}};
        EXPECT_EQ(h.windows.posts, s.announced ? announced : std::vector<PostedMessage>{})
            << std::hex << int(s.code);
        EXPECT_EQ(h.rs.pointerEvent.lastButtons, s.code & 7u);
    }
    EXPECT_EQ(h.rs.pointerEvent.idleTicks, 0u); // ticks with an event are not idle
}

TEST(PointerButtons, MotionAndButtonEdgeGoInOneCall)
{
    PointerHarness h;
    h.rs.pointerEvent = {.lastButtons = 1, .deltaX = -3, .deltaY = 2, .buttons = 4, .pending = 1};
    pembrix::EmitPointerEvent(h.rs.pointerEvent, {&h.sink, &h.windows, h.standbyWindow});
    const std::vector<PointerInput> want{
        {.dx = -3, .dy = 2, .pressed = kMiddleButton, .released = kLeftButton}};
    EXPECT_EQ(h.sink.calls, want);
    EXPECT_EQ(h.windows.posts.size(), 1u);
}

TEST(PointerButtons, HeldButtonStaysDownThroughMotionAndKeys)
{
    PointerHarness h;
    h.Ready(0x39);
    for (int i = 0; i < 12; ++i)
        h.Ready(0x74);
    h.Ready(0x05);
    for (int i = 0; i < 20; ++i)
        h.Quiet();
    for (const PointerInput &c : h.sink.calls) {
        EXPECT_EQ(c.pressed & ~kLeftButton, 0u) << "only motion after the press";
        EXPECT_EQ(c.released, 0u) << "only motion after the press";
    }
    EXPECT_EQ(h.rs.pointerEvent.buttons, 1u);
}

// The activity rule for motion, driven through EmitPointerEvent with a built event.
class PointerActivity : public testing::Test {
protected:
    void Idle(int ticks)
    {
        for (int i = 0; i < ticks; ++i)
            Emit();
    }
    // A motion tick: returns whether it was announced.
    bool Motion()
    {
        pe.deltaX = 2;
        pe.deltaY = -1;
        pe.pending = 1;
        const size_t before = windows.posts.size();
        Emit();
        return windows.posts.size() > before;
    }
    void Emit() { pembrix::EmitPointerEvent(pe, {&sink, &windows, standby}); }

    RecordingSink sink;
    FakeStandbyWindows windows;
    uint32_t standby = windows.CreateWindow("IStandby", "Standby");
    pembrix::PointerEvent pe;
};

TEST_F(PointerActivity, IdleTicksAccumulateAcrossPauses)
{
    Idle(12);
    EXPECT_EQ(pe.idleTicks, 10u); // saturates
    EXPECT_TRUE(Motion());
    EXPECT_EQ(pe.idleTicks, 0u);
    EXPECT_FALSE(Motion());
    Idle(5);
    EXPECT_FALSE(Motion());
    EXPECT_EQ(pe.idleTicks, 5u); // a motion that is not announced keeps the count
    Idle(5);
    EXPECT_TRUE(Motion());
    EXPECT_EQ(sink.calls.size(), 4u); // every motion was injected
    const PointerInput motion{.dx = 2, .dy = -1};
    EXPECT_EQ(sink.calls.back(), motion);
}

TEST_F(PointerActivity, PendingEventWithNothingToInjectDoesNothing)
{
    Idle(7);
    pe.pending = 1; // no motion after scaling, no button change
    Emit();
    EXPECT_TRUE(sink.calls.empty());
    EXPECT_TRUE(windows.posts.empty());
    EXPECT_EQ(pe.idleTicks, 7u);
    EXPECT_EQ(pe.pending, 0u);
}

TEST_F(PointerActivity, ScaledToNothingThroughTheTick)
{
    // The first right code of level 0 scales to (0, 0): pending, but nothing to inject.
    PointerHarness h;
    h.rs.pointerEvent.idleTicks = 4;
    h.Ready(0x44);
    EXPECT_TRUE(h.sink.calls.empty());
    EXPECT_EQ(h.rs.pointerEvent.idleTicks, 4u);
    EXPECT_EQ(h.rs.pointerEvent.pending, 0u);
}

TEST_F(PointerActivity, NoStandbyWindowPostsNothingAndKeepsTheBookkeeping)
{
    standby = pembrix::FindStandbyWindow(windows); // another program's window is found...
    ASSERT_NE(standby, 0u);
    windows.DestroyWindow(standby); // ...and closes after the receiver started
    Idle(10);
    Motion();
    EXPECT_TRUE(windows.posts.empty());
    EXPECT_EQ(pe.idleTicks, 0u);
    EXPECT_EQ(sink.calls.size(), 1u);

    standby = 0; // none was found at start
    Idle(10);
    Motion();
    EXPECT_TRUE(windows.posts.empty());
    EXPECT_EQ(pe.idleTicks, 0u);
}

TEST(PointerStandby, FoundByClassAndTitle)
{
    FakeStandbyWindows windows;
    EXPECT_EQ(pembrix::FindStandbyWindow(windows), 0u);
    windows.CreateWindow("IStandby", "Other");
    windows.CreateWindow("Other", "Standby");
    EXPECT_EQ(pembrix::FindStandbyWindow(windows), 0u);
    const uint32_t standby = windows.CreateWindow("IStandby", "Standby");
    EXPECT_EQ(pembrix::FindStandbyWindow(windows), standby);
}

TEST(PointerStandby, NullOutputsAreSafe)
{
    pembrix::PointerEvent pe{.deltaX = 1, .buttons = 1, .idleTicks = 10, .pending = 1};
    pembrix::EmitPointerEvent(pe, {});
    EXPECT_EQ(pe.lastButtons, 1u);
    EXPECT_EQ(pe.pending, 0u);
    pembrix::NotifyActivity(0x10010, nullptr);
}

} // namespace
