// SPDX-License-Identifier: MIT
// Motion codes, tick by tick: the motion each code builds after the direction lookup and the
// four scaling steps, from a fresh receiver start.
#include "receiver/pointer/pointer_motion.h"
#include "tests/receiver/pointer/pointer_harness.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

using testing_support::Delta;
using testing_support::PointerHarness;

struct SequenceCase {
    const char *name;
    int32_t resolution;
    uint32_t speedFactorX;
    std::vector<uint8_t> codes;
    std::vector<Delta> deltas; // one per code
};

std::vector<uint8_t> Repeat(uint8_t code, int n)
{
    return std::vector<uint8_t>(static_cast<size_t>(n), code);
}

std::vector<Delta> AlongX(std::vector<int32_t> xs)
{
    std::vector<Delta> deltas;
    for (int32_t x : xs)
        deltas.push_back({x, 0});
    return deltas;
}

// clang-format off
const SequenceCase kSequences[] = {
    {"RightLevel0ThreeUnitsEveryEightCodes", 0, 50, Repeat(0x44, 12),
     AlongX({0, 0, 1, 0, 0, 1, 0, 1, 0, 0, 1, 0})},
    {"LeftLevel0MirrorsRight", 0, 50, Repeat(0x4C, 12),
     AlongX({0, 0, -1, 0, 0, -1, 0, -1, 0, 0, -1, 0})},
    {"RightLevel3ComesInBursts", 0, 50, Repeat(0x74, 12),
     AlongX({0, 0, 3, 0, 4, 0, 4, 0, 4, 0, 3, 0})},
    {"OddDirectionAlternatesWithNoMotion", 0, 50, Repeat(0x41, 12),
     {{0, 0}, {0, 0}, {0, -1}, {0, 0}, {1, -1}, {0, 0},
      {0, -1}, {0, 0}, {0, 0}, {0, 0}, {1, -1}, {0, 0}}},
    {"LargestResolutionDoublesMotion", 3, 50, Repeat(0x44, 8), AlongX({0, 0, 2, 0, 0, 2, 0, 2})},
    {"FullSpeedXDoublesMotion", 0, 100, Repeat(0x44, 8), AlongX({0, 0, 2, 0, 0, 2, 0, 2})},
    {"ResolutionOutOfRangeActsAsSmallest", 7, 50, Repeat(0x44, 8),
     AlongX({0, 0, 1, 0, 0, 1, 0, 1})},
    {"KeyCodeResetsRampAndRemainders", 0, 50, {0x44, 0x44, 0x05, 0x44, 0x44, 0x44},
     AlongX({0, 0, 0, 0, 0, 1})},
    {"ReservedCodeResetsToo", 0, 50, {0x44, 0x44, 0x33, 0x44, 0x44, 0x44},
     AlongX({0, 0, 0, 0, 0, 1})},
    {"CodeAbove0x7FResetsToo", 0, 50, {0x44, 0x44, 0x85, 0x44, 0x44, 0x44},
     AlongX({0, 0, 0, 0, 0, 1})},
    // A motion code resets nothing: the x fraction of two right codes survives an up code and
    // completes a unit with the next right code.
    {"RemaindersCarryAcrossDirections", 0, 50, {0x44, 0x44, 0x40, 0x44},
     {{0, 0}, {0, 0}, {0, 0}, {1, 0}}},
};
// clang-format on

// Names the case in failure messages instead of dumping its bytes.
[[maybe_unused]] void PrintTo(const SequenceCase &c, std::ostream *os)
{
    *os << c.name;
}

class PointerSequence : public testing::TestWithParam<SequenceCase> {};

TEST_P(PointerSequence, DeltasPerCode)
{
    const SequenceCase &c = GetParam();
    PointerHarness h;
    h.settings.Resolution = c.resolution;
    h.rs.speedFactorX = c.speedFactorX;

    std::vector<Delta> got;
    for (uint8_t code : c.codes)
        got.push_back(h.Ready(code));
    EXPECT_EQ(got, c.deltas);
}

INSTANTIATE_TEST_SUITE_P(Codes, PointerSequence, testing::ValuesIn(kSequences),
                         [](const auto &param) { return std::string(param.param.name); });

// A motion code of levels 1-3 counts toward the ramp; ScaleMotion picks the row from the count
// after counting this code. Seen through a right motion of level 1 (factor 14/8).
struct RampCase {
    uint32_t countBefore;
    uint32_t countAfter;
    int32_t deltaX; // after all four steps
    int32_t rampRemX;
};

// clang-format off
const RampCase kRampCases[] = {
    {3, 4, 0, 3},   // row 0: 3/8
    {4, 5, 0, 4},   // row 1: 4/8
    {43, 44, 3, 3}, // row 8: 19/8 = 2 r3, then x14/8 = 3
    {44, 45, 5, 1}, // row 9: 25/8 = 3 r1, then x14/8 = 5
    {999, 1000, 5, 1},
};
// clang-format on

TEST(PointerRamp, RowFollowsRepeatCount)
{
    for (const RampCase &c : kRampCases) {
        PointerHarness h;
        h.rs.repeatCount = c.countBefore;
        const Delta d = h.Ready(0x54);
        EXPECT_EQ(h.rs.repeatCount, c.countAfter) << c.countBefore;
        EXPECT_EQ(d.x, c.deltaX) << c.countBefore;
        EXPECT_EQ(h.rs.pointerEvent.rampRemX, c.rampRemX) << c.countBefore;
    }
}

TEST(PointerRamp, LevelZeroRestartsTheRamp)
{
    PointerHarness h;
    h.rs.repeatCount = 44;
    h.Ready(0x44);
    EXPECT_EQ(h.rs.repeatCount, 0u);
    h.Ready(0x74);
    EXPECT_EQ(h.rs.repeatCount, 1u);
}

TEST(PointerRamp, HeldLevel1ClimbsToTheLastRow)
{
    // Sixty level-1 codes to the right: codes 51-60 all sit on row 9 and move by
    // 25/8 x 14/8 = 5.47 on average, give or take the carried fractions of two steps.
    PointerHarness h;
    int32_t lastTen = 0;
    for (int i = 1; i <= 60; ++i) {
        const Delta d = h.Ready(0x54);
        EXPECT_EQ(d.y, 0);
        if (i > 50)
            lastTen += d.x;
    }
    EXPECT_EQ(h.rs.repeatCount, 60u);
    EXPECT_GE(lastTen, 53);
    EXPECT_LE(lastTen, 57);
}

TEST(PointerRamp, GentleTableWhenMouseSpeedIsSet)
{
    PointerHarness h;
    h.settings.MouseSpeed = 2;
    h.rs.repeatCount = 44; // row 9 of the gentle ramp: 20/8 = 2 r4, then x14/8 = 3 r4
    EXPECT_EQ(h.Ready(0x54).x, 3);
    EXPECT_EQ(h.rs.pointerEvent.rampRemX, 4);
}

TEST(PointerTickCodes, QuietTickChangesNothing)
{
    PointerHarness h;
    h.Ready(0x74);
    h.Ready(0x74);
    const auto before = h.rs.pointerEvent;
    const uint32_t count = h.rs.repeatCount;
    h.rs.codeReady.store(0);
    pembrix::PointerTick(h.rs, h.settings, h.phase);
    EXPECT_EQ(h.rs.pointerEvent.deltaX, before.deltaX);
    EXPECT_EQ(h.rs.pointerEvent.rampRemX, before.rampRemX);
    EXPECT_EQ(h.rs.pointerEvent.pending, 0u);
    EXPECT_EQ(h.rs.repeatCount, count);
    EXPECT_EQ(h.phase, 0u); // two motion codes flipped it twice
}

TEST(PointerTickCodes, KeyCodeKeepsButtonsAndPhase)
{
    PointerHarness h;
    h.Ready(0x39); // left down
    h.Ready(0x44);
    EXPECT_EQ(h.phase, 1u);
    h.Ready(0x05);
    EXPECT_EQ(h.rs.pointerEvent.buttons, 1u);
    EXPECT_EQ(h.rs.pointerEvent.lastButtons, 1u);
    EXPECT_EQ(h.phase, 1u);
    EXPECT_EQ(h.rs.pointerEvent.pending, 0u);
}

TEST(PointerTickCodes, ButtonCodeResetsMotionAndSetsButtons)
{
    PointerHarness h;
    h.Ready(0x74);
    h.Ready(0x74);
    h.rs.acceptedCode.store(0x3E);
    h.rs.codeReady.store(1);
    pembrix::PointerTick(h.rs, h.settings, h.phase);
    EXPECT_EQ(h.rs.pointerEvent.buttons, 6u);
    EXPECT_EQ(h.rs.pointerEvent.pending, 1u);
    EXPECT_EQ(h.rs.pointerEvent.deltaX, 0);
    EXPECT_EQ(h.rs.pointerEvent.rampRemX, 0);
    EXPECT_EQ(h.rs.levelRemX, 0);
    EXPECT_EQ(h.rs.repeatCount, 0u);
}

TEST(PointerTickCodes, LibraryPhaseFlipsPerMotionCodeAndSurvivesARestart)
{
    // Without an explicit phase the tick uses the library's `vectorPhase`, which a new record
    // (a restart of the receiver) does not reset.
    pembrix::DriverSettings settings;
    const uint32_t start = pembrix::vectorPhase;
    {
        pembrix::ReceiverState rs;
        rs.acceptedCode.store(0x41);
        rs.codeReady.store(1);
        pembrix::PointerTick(rs, settings);
        EXPECT_NE(pembrix::vectorPhase, start);
        rs.acceptedCode.store(0x05);
        pembrix::PointerTick(rs, settings);
        EXPECT_NE(pembrix::vectorPhase, start);
    }
    pembrix::ReceiverState restarted;
    restarted.acceptedCode.store(0x44);
    restarted.codeReady.store(1);
    pembrix::PointerTick(restarted, settings);
    EXPECT_EQ(pembrix::vectorPhase, start);
}

} // namespace
