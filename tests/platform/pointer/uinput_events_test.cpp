// SPDX-License-Identifier: MIT
// The mapping from one injected pointer event to the virtual pointer's input events.
#include "platform/pointer/uinput_events.h"

#include <gtest/gtest.h>
#include <linux/input-event-codes.h>
#include <vector>

namespace {

using namespace platform;

// clang-format off
constexpr UinputEvent Syn{EV_SYN, SYN_REPORT, 0};
// These builders keep the expected reports in the table short. Each report there lists its events
// and ends with Syn.
constexpr UinputEvent X(int32_t v) { return {EV_REL, REL_X, v}; }
constexpr UinputEvent Y(int32_t v) { return {EV_REL, REL_Y, v}; }
// The value is 1 for a press and 0 for a release.
constexpr UinputEvent Key(uint16_t code, int32_t v) { return {EV_KEY, code, v}; }
// clang-format on

std::vector<UinputEvent> Map(const PointerInput &input)
{
    // The four spare places catch a small overrun inside the array, where the poison check can see
    // it, instead of letting it damage the stack.
    UinputEvent out[kMaxUinputEventsPerPointerInput + 4];
    // Poison past the documented maximum to catch an overrun.
    for (UinputEvent &e : out)
        e = {0xFFFF, 0xFFFF, -1};
    size_t n = MapPointerInputToUinput(input, out);
    // A non-fatal check is needed here, because the fatal ASSERT macros return without a value and
    // do not compile in a function that returns one.
    EXPECT_LE(n, kMaxUinputEventsPerPointerInput);
    for (size_t i = kMaxUinputEventsPerPointerInput; i < std::size(out); ++i)
        EXPECT_EQ(out[i].type, 0xFFFF) << "wrote past the maximum";
    // Only the n entries reported as written are returned, so poison never reaches a comparison
    // when the count is right.
    return {out, out + n};
}

// The name becomes part of the test's name, so it must be unique in the table and use only
// letters, digits and underscores.
struct MappingCase {
    const char *name;
    PointerInput input;
    std::vector<UinputEvent> expected;
};

class UinputMappingTest : public ::testing::TestWithParam<MappingCase> {};

TEST_P(UinputMappingTest, MapsToOneReport)
{
    const MappingCase &c = GetParam();
    EXPECT_EQ(Map(c.input), c.expected);
}

constexpr uint32_t kAll = kPointerButtons;

// A report holds X, then Y, then the buttons in the fixed order left, right, middle, whatever the
// order in the input, and then Syn. An axis at zero is left out, and input with nothing to say
// gives no events, not even a lone Syn. A button both pressed and released needs two reports,
// press first, or the click would be lost in one. The longest row, everything_at_once, has 2
// motions, 3 presses, Syn, 3 releases and Syn: 10 events, which the documented maximum has to
// allow.
INSTANTIATE_TEST_SUITE_P(
    Table, UinputMappingTest,
    ::testing::Values(
        MappingCase{"nothing", {}, {}}, MappingCase{"move_right", {.dx = 1}, {X(1), Syn}},
        MappingCase{"move_up", {.dy = -1}, {Y(-1), Syn}},
        MappingCase{"move_both", {.dx = -3, .dy = 4}, {X(-3), Y(4), Syn}},
        MappingCase{
            "large_motion_unclamped", {.dx = 100000, .dy = -100000}, {X(100000), Y(-100000), Syn}},
        MappingCase{"left_down", {.pressed = kLeftButton}, {Key(BTN_LEFT, 1), Syn}},
        MappingCase{"left_up", {.released = kLeftButton}, {Key(BTN_LEFT, 0), Syn}},
        MappingCase{"right_down", {.pressed = kRightButton}, {Key(BTN_RIGHT, 1), Syn}},
        MappingCase{"right_up_left_up",
                    {.released = kRightButton | kLeftButton},
                    {Key(BTN_LEFT, 0), Key(BTN_RIGHT, 0), Syn}},
        MappingCase{"middle_down", {.pressed = kMiddleButton}, {Key(BTN_MIDDLE, 1), Syn}},
        MappingCase{"middle_up", {.released = kMiddleButton}, {Key(BTN_MIDDLE, 0), Syn}},
        // The tick's events for 0x3F after 0x38, and for 0x3C after 0x3B.
        MappingCase{"all_down",
                    {.pressed = kAll},
                    {Key(BTN_LEFT, 1), Key(BTN_RIGHT, 1), Key(BTN_MIDDLE, 1), Syn}},
        MappingCase{"swap",
                    {.pressed = kMiddleButton, .released = kLeftButton | kRightButton},
                    {Key(BTN_LEFT, 0), Key(BTN_RIGHT, 0), Key(BTN_MIDDLE, 1), Syn}},
        MappingCase{"motion_and_button_share_a_report",
                    {.dx = 2, .dy = -2, .pressed = kLeftButton},
                    {X(2), Y(-2), Key(BTN_LEFT, 1), Syn}},
        MappingCase{"click_releases_in_a_second_report",
                    {.pressed = kLeftButton, .released = kLeftButton},
                    {Key(BTN_LEFT, 1), Syn, Key(BTN_LEFT, 0), Syn}},
        MappingCase{"release_beside_a_click_stays_in_the_first_report",
                    {.pressed = kLeftButton, .released = kLeftButton | kRightButton},
                    {Key(BTN_LEFT, 1), Key(BTN_RIGHT, 0), Syn, Key(BTN_LEFT, 0), Syn}},
        MappingCase{"everything_at_once",
                    {.dx = -1, .dy = 1, .pressed = kAll, .released = kAll},
                    {X(-1), Y(1), Key(BTN_LEFT, 1), Key(BTN_RIGHT, 1), Key(BTN_MIDDLE, 1), Syn,
                     Key(BTN_LEFT, 0), Key(BTN_RIGHT, 0), Key(BTN_MIDDLE, 0), Syn}},
        MappingCase{"unknown_buttons_ignored", {.pressed = ~kAll, .released = ~kAll}, {}},
        MappingCase{"unknown_buttons_beside_motion", {.dx = 1, .pressed = 0x8000u}, {X(1), Syn}}),
    [](const ::testing::TestParamInfo<MappingCase> &param) { return param.param.name; });

} // namespace
