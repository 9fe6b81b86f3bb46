// The mapping from one injected pointer event to the virtual pointer's input events.
#include "platform/pointer/uinput_events.h"

#include "platform/pointer/pointer_sink.h"

#include <gtest/gtest.h>
#include <linux/input-event-codes.h>
#include <vector>

namespace {

using namespace platform;

constexpr UinputEvent Syn{EV_SYN, SYN_REPORT, 0};
constexpr UinputEvent X(int32_t v) { return {EV_REL, REL_X, v}; }
constexpr UinputEvent Y(int32_t v) { return {EV_REL, REL_Y, v}; }
constexpr UinputEvent Key(uint16_t code, int32_t v) { return {EV_KEY, code, v}; }

std::vector<UinputEvent> Map(uint32_t flags, int32_t dx, int32_t dy)
{
    UinputEvent out[kMaxUinputEventsPerMouseEvent + 4];
    // Poison past the documented maximum to catch an overrun.
    for (UinputEvent &e : out)
        e = {0xFFFF, 0xFFFF, -1};
    size_t n = MapMouseEventToUinput(flags, dx, dy, out);
    EXPECT_LE(n, kMaxUinputEventsPerMouseEvent);
    for (size_t i = kMaxUinputEventsPerMouseEvent; i < std::size(out); ++i)
        EXPECT_EQ(out[i].type, 0xFFFF) << "wrote past the maximum";
    return {out, out + n};
}

struct MappingCase {
    const char *name;
    uint32_t flags;
    int32_t dx, dy;
    std::vector<UinputEvent> expected;
};

class UinputMappingTest : public ::testing::TestWithParam<MappingCase> {};

TEST_P(UinputMappingTest, MapsToOneReport)
{
    const MappingCase &c = GetParam();
    EXPECT_EQ(Map(c.flags, c.dx, c.dy), c.expected);
}

constexpr uint32_t kMove = MOUSEEVENTF_MOVE;
constexpr uint32_t kAllDown =
    MOUSEEVENTF_LEFTDOWN | MOUSEEVENTF_RIGHTDOWN | MOUSEEVENTF_MIDDLEDOWN;
constexpr uint32_t kAllUp = MOUSEEVENTF_LEFTUP | MOUSEEVENTF_RIGHTUP | MOUSEEVENTF_MIDDLEUP;

INSTANTIATE_TEST_SUITE_P(
    Table, UinputMappingTest,
    ::testing::Values(
        MappingCase{"nothing", 0, 0, 0, {}},
        MappingCase{"motion_without_move_flag", 0, 5, -3, {}},
        MappingCase{"move_flag_without_motion", kMove, 0, 0, {}},
        MappingCase{"move_right", kMove, 1, 0, {X(1), Syn}},
        MappingCase{"move_up", kMove, 0, -1, {Y(-1), Syn}},
        MappingCase{"move_both", kMove, -3, 4, {X(-3), Y(4), Syn}},
        MappingCase{"large_motion_unclamped", kMove, 100000, -100000, {X(100000), Y(-100000), Syn}},
        MappingCase{"left_down", MOUSEEVENTF_LEFTDOWN, 0, 0, {Key(BTN_LEFT, 1), Syn}},
        MappingCase{"left_up", MOUSEEVENTF_LEFTUP, 0, 0, {Key(BTN_LEFT, 0), Syn}},
        MappingCase{"right_down", MOUSEEVENTF_RIGHTDOWN, 0, 0, {Key(BTN_RIGHT, 1), Syn}},
        MappingCase{"right_up_left_up", MOUSEEVENTF_RIGHTUP | MOUSEEVENTF_LEFTUP, 0, 0,
                    {Key(BTN_LEFT, 0), Key(BTN_RIGHT, 0), Syn}},
        MappingCase{"middle_down", MOUSEEVENTF_MIDDLEDOWN, 0, 0, {Key(BTN_MIDDLE, 1), Syn}},
        MappingCase{"middle_up", MOUSEEVENTF_MIDDLEUP, 0, 0, {Key(BTN_MIDDLE, 0), Syn}},
        // The tick's flags for 0x3F after 0x38, and for 0x3C after 0x3B.
        MappingCase{"all_down", kAllDown, 0, 0,
                    {Key(BTN_LEFT, 1), Key(BTN_RIGHT, 1), Key(BTN_MIDDLE, 1), Syn}},
        MappingCase{"swap", MOUSEEVENTF_LEFTUP | MOUSEEVENTF_RIGHTUP | MOUSEEVENTF_MIDDLEDOWN, 0,
                    0, {Key(BTN_LEFT, 0), Key(BTN_RIGHT, 0), Key(BTN_MIDDLE, 1), Syn}},
        MappingCase{"motion_and_button_share_a_report", kMove | MOUSEEVENTF_LEFTDOWN, 2, -2,
                    {X(2), Y(-2), Key(BTN_LEFT, 1), Syn}},
        MappingCase{"buttons_without_move_flag_keep_no_motion", MOUSEEVENTF_LEFTDOWN, 7, 7,
                    {Key(BTN_LEFT, 1), Syn}},
        MappingCase{"click_releases_in_a_second_report", MOUSEEVENTF_LEFTDOWN | MOUSEEVENTF_LEFTUP,
                    0, 0, {Key(BTN_LEFT, 1), Syn, Key(BTN_LEFT, 0), Syn}},
        MappingCase{"everything_at_once", kMove | kAllDown | kAllUp, -1, 1,
                    {X(-1), Y(1), Key(BTN_LEFT, 1), Key(BTN_RIGHT, 1), Key(BTN_MIDDLE, 1), Syn,
                     Key(BTN_LEFT, 0), Key(BTN_RIGHT, 0), Key(BTN_MIDDLE, 0), Syn}},
        MappingCase{"unknown_flags_ignored", 0xFFFF0000u | 0x8000u | 0x0800u, 9, 9, {}},
        MappingCase{"unknown_flags_beside_known", 0x8000u | kMove, 1, 0, {X(1), Syn}}),
    [](const ::testing::TestParamInfo<MappingCase> &param) { return param.param.name; });

} // namespace
