// SPDX-License-Identifier: MIT
// The arithmetic under pointer scaling, the ramp rows and the code classes.
#include "receiver/decoding/code_class.h"
#include "receiver/pointer/pointer_motion.h"
#include "receiver/pointer/pointer_scale.h"

#include <gtest/gtest.h>

#include <climits>

namespace {

struct ScaleCase {
    int32_t unit; // 8: ScaleEighths, 50: ScaleFiftieths
    int32_t value, remainder, factor;
    int32_t scaled, newRemainder;
};

// Truncation toward zero; the remainder keeps the sign of value x factor + remainder.
const ScaleCase kScaleCases[] = {
    {8, 1, 0, 3, 0, 3},      {8, 1, 5, 3, 1, 0},      {8, 1, 6, 3, 1, 1},
    {8, -1, 0, 3, 0, -3},    {8, -1, -5, 3, -1, 0},   {8, -1, -6, 3, -1, -1},
    {8, 1, -7, 3, 0, -4}, // t = -4: rounds toward zero, not down
    {8, -2, 7, 3, 0, 1},  // t = 1
    {8, 2, 7, 30, 8, 3},     {8, -2, -7, 30, -8, -3}, {8, 0, 0, 50, 0, 0},
    {50, 3, 0, 100, 6, 0},   {50, 1, 0, 1, 0, 1},     {50, 1, 49, 1, 1, 0},
    {50, -1, -49, 1, -1, 0}, {50, 1, -10, 5, 0, -5},  {50, -3, 0, 17, -1, -1}, // t = -51
};

TEST(PointerScale, TruncatesTowardZeroWithSignedRemainder)
{
    for (const ScaleCase &c : kScaleCases) {
        int32_t value = c.value, remainder = c.remainder;
        if (c.unit == 8)
            pembrix::ScaleEighths(value, remainder, c.factor);
        else
            pembrix::ScaleFiftieths(value, remainder, c.factor);
        const auto where = testing::Message() << "unit " << c.unit << ": " << c.value << " "
                                              << c.remainder << " x " << c.factor;
        EXPECT_EQ(value, c.scaled) << where;
        EXPECT_EQ(remainder, c.newRemainder) << where;
    }
}

TEST(PointerScale, SlowMotionIsExactOnAverage)
{
    // 3/8 per step: after 800 steps exactly 300 units came out and nothing is left over.
    int32_t total = 0, remainder = 0;
    for (int i = 0; i < 800; ++i) {
        int32_t value = -1;
        pembrix::ScaleEighths(value, remainder, 3);
        total += value;
    }
    EXPECT_EQ(total, -300);
    EXPECT_EQ(remainder, 0);
}

TEST(PointerScale, ExtremeFactorsStayDefined)
{
    // Factors far outside the settings' range (a corrupt record) must not overflow; the
    // sanitizer build checks that nothing undefined happens.
    int32_t value = INT32_MAX, remainder = INT32_MAX;
    pembrix::ScaleEighths(value, remainder, INT32_MAX);
    EXPECT_GT(remainder, -8);
    EXPECT_LT(remainder, 8);
    value = INT32_MIN;
    remainder = INT32_MIN;
    pembrix::ScaleFiftieths(value, remainder, INT32_MAX);
    EXPECT_GT(remainder, -50);
    EXPECT_LT(remainder, 50);
}

struct RampRowCase {
    uint32_t repeatCount;
    int32_t steep, gentle;
};

const RampRowCase kRampRows[] = {
    {0, 3, 3},    {4, 3, 3},    {5, 4, 4},    {19, 6, 6},     {20, 8, 7},
    {44, 19, 16}, {45, 25, 20}, {46, 25, 20}, {1000, 25, 20}, {UINT32_MAX, 25, 20},
};

TEST(PointerScale, RampRowByRepeatCount)
{
    for (const RampRowCase &c : kRampRows) {
        EXPECT_EQ(pembrix::RampFactor(c.repeatCount, 0), c.steep) << c.repeatCount;
        EXPECT_EQ(pembrix::RampFactor(c.repeatCount, 1), c.gentle) << c.repeatCount;
        EXPECT_EQ(pembrix::RampFactor(c.repeatCount, -1), c.gentle) << c.repeatCount;
    }
}

TEST(CodeClass, ButtonsReservedAndKeys)
{
    int keys = 0;
    for (uint32_t code = 0; code < 64; ++code) {
        const pembrix::CodeClass &cls = pembrix::ClassOfCode(static_cast<uint8_t>(code));
        EXPECT_EQ(cls.isButton, code >= 56) << code;
        EXPECT_EQ(cls.isReserved, code >= 50 && code <= 52) << code;
        keys += !cls.isButton && !cls.isReserved;
    }
    EXPECT_EQ(keys, 53);
    // Indexed by the low six bits: a motion code reads the entry of its low bits.
    EXPECT_TRUE(pembrix::ClassOfCode(0x7F).isButton);
}

} // namespace
