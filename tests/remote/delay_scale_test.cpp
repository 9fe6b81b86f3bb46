// SPDX-License-Identifier: MIT
// The delay tables and their rescaling by a speed percent, bit for bit in single precision.
#include "remote/translation/delay_tables.h"
#include "tests/remote/remote_test_support.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <vector>

namespace {

using ravonel::ScaleDelay;
using ravonel::SpeedFactor;

// Follows key delays from byte pairs to millisecond tables and through their rescaling.
// SpeedFactor turns a percent into a float factor, ScaleDelay multiplies one entry by it and drops
// the fraction, and ScaleDelayTable rewrites one of a device's two tables in place. Factors are
// compared without tolerance, because a product just below a whole number truncates to one less.
TEST(SpeedFactorTest, TableOfFactorsAndResults)
{
    struct Case {
        int32_t percent;
        double factor; // exact value of the single-precision factor
        uint32_t before;
        uint32_t after;
    };
    // 0.01f lies slightly below 0.01, and truncation makes that visible: 300 at 333 percent gives
    // 998, not 999, and 100 at 101 percent stays 100. Percents from 0 to 100 are neutral, with
    // factor 1.
    const Case cases[] = {
        {150, 1.5, 500, 750},
        {110, 1.10000002384185791015625, 150, 165},
        {101, 1.0099999904632568359375, 100, 100},
        {333, 3.3299999237060546875, 300, 998},
        {1000, 10.0, 100, 1000},
        {-1, 0.9900000095367431640625, 100, 99},
        {-50, 0.5, 350, 175},
        {-100, 0.000000022351741790771484375, 12750, 0},
        {0, 1.0, 350, 350},
        {50, 1.0, 350, 350},
        {100, 1.0, 350, 350},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.percent);
        float f = SpeedFactor(c.percent);
        // Widening a float to double is exact, so equality here compares the factor bit for bit.
        EXPECT_EQ(static_cast<double>(f), c.factor);
        if (c.percent < 0 || c.percent > 100) {
            EXPECT_EQ(ScaleDelay(c.before, f), c.after);
        }
    }
    // 100 × 0.01f falls just short of 1, so -100 leaves a tiny positive factor of 3 / 2^27 instead
    // of zero.
    EXPECT_EQ(static_cast<double>(SpeedFactor(-100)), 3.0 / 134217728.0);
}

TEST(SpeedFactorTest, MinusHundredZeroesEntriesUpTo44739242)
{
    float f = SpeedFactor(-100);
    // 3 × 44739242 is 134217726, just below 2^27, so the product truncates to 0; one more gives
    // 134217729 and reaches 1.
    EXPECT_EQ(ScaleDelay(44739242, f), 0u);
    EXPECT_EQ(ScaleDelay(44739243, f), 1u);
}

TEST(SpeedFactorTest, ExtremesKeepTheLow32BitsOfTheTruncatedProduct)
{
    EXPECT_EQ(ScaleDelay(0xFFFFFFFFu, SpeedFactor(1000)),
              static_cast<uint32_t>(uint64_t{0xFFFFFFFF} * 10));
    // Below -100 the factor turns negative; the truncated product is stored as 32 bits.
    // -200 × 0.01f + 1 = -0.99999995529651641845703125, rounded once to 1 - 2^-24.
    EXPECT_EQ(static_cast<double>(SpeedFactor(-200)), -(1.0 - std::ldexp(1.0, -24)));
    // The product is about -99.99999 and truncates toward zero to -99, which is stored as
    // 4294967197.
    EXPECT_EQ(ScaleDelay(100, SpeedFactor(-200)), static_cast<uint32_t>(-99));
    EXPECT_EQ(ScaleDelay(0, SpeedFactor(std::numeric_limits<int32_t>::max())), 0u);
}

// Against extended precision, which holds every product and sum exactly, rounded once.
TEST(SpeedFactorTest, MatchesOneRoundingOfTheExactValueForEveryPercentInRange)
{
    // The check needs 64 bits of precision; where long double is narrower the test is skipped, not
    // failed.
    if constexpr (std::numeric_limits<long double>::digits < 64) {
        GTEST_SKIP() << "needs a long double that holds the exact products";
    } else {
        // Takes the value of the float constant, not of 0.01; a long double literal would give
        // other factors.
        const long double c = 0.01f;
        const uint32_t entries[] = {0, 1, 50, 99, 100, 12750, 65535, 1000000, 0x7FFFFFFF};
        for (int32_t p = -100; p <= 1000; ++p) {
            if (p >= 0 && p <= 100)
                continue;
            long double exact = p * c + (p < 0 ? 1.0L : 0.0L);
            // The only rounding in the calculation. Rounding the product and the sum separately
            // could differ in the last bit for negative percents.
            float expected = static_cast<float>(exact);
            ASSERT_EQ(SpeedFactor(p), expected) << "percent " << p;
            for (uint32_t e : entries) {
                // An entry of up to 31 bits times a 24-bit factor fits in 64 bits, so the
                // truncation sees the exact product.
                auto product =
                    static_cast<uint64_t>(std::trunc(e * static_cast<long double>(expected)));
                ASSERT_EQ(ScaleDelay(e, expected), static_cast<uint32_t>(product))
                    << "percent " << p << " entry " << e;
            }
        }
    }
}

// The vectors own the storage and the device only points into it, so they must not be resized
// after SetUp.
class ScaleDelayTableTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        device.keyCount = 3;
        device.initialDelays = initial.data();
        device.repeatIntervals = repeat.data();
    }

    ravonel::KeymapFields device;
    std::vector<uint32_t> initial{500, 350, 0};
    std::vector<uint32_t> repeat{100, 150, 12750};
};

TEST_F(ScaleDelayTableTest, SelectorThreeScalesInitialDelaysAnyOtherTheIntervals)
{
    // The two percents differ, so a table scaled by the wrong one would show.
    device.initialDelayPercent = 200;
    device.repeatIntervalPercent = -50;
    ravonel::ScaleDelayTable(device, 3);
    EXPECT_EQ(initial, (std::vector<uint32_t>{1000, 700, 0}));
    EXPECT_EQ(repeat, (std::vector<uint32_t>{100, 150, 12750}));
    for (int32_t selector : {2, 0, 7, -3}) {
        // Each pass halves what the previous one left, so the comparison needs a copy taken per
        // pass: 150 becomes 75, 37, 18 and 9.
        std::vector<uint32_t> was = repeat;
        ravonel::ScaleDelayTable(device, selector);
        for (size_t n = 0; n < 3; ++n)
            EXPECT_EQ(repeat[n], was[n] / 2) << "selector " << selector;
    }
    EXPECT_EQ(initial, (std::vector<uint32_t>{1000, 700, 0}));
}

TEST_F(ScaleDelayTableTest, ScalingCompoundsAndIsNotUndoneByANeutralPercent)
{
    device.initialDelayPercent = 200;
    ravonel::ScaleDelayTable(device, 3);
    ravonel::ScaleDelayTable(device, 3);
    EXPECT_EQ(initial, (std::vector<uint32_t>{2000, 1400, 0}));
    // A neutral percent multiplies the present entries by 1. It does not bring back 500 and 350,
    // since scaling has overwritten them.
    for (int32_t neutral : {0, 50, 100}) {
        device.initialDelayPercent = neutral;
        ravonel::ScaleDelayTable(device, 3);
        EXPECT_EQ(initial, (std::vector<uint32_t>{2000, 1400, 0}));
    }
}

TEST(BuildDelayTablesTest, DelayPairsBecomeMilliseconds)
{
    // repeat interval first, then initial delay, in 50 ms units
    const uint8_t pairs[] = {2, 10, 0, 0, 255, 255, 1, 0};
    ravonel::KeymapFields device;
    device.keyDelays = pairs;
    // Must succeed before the tables are read through the device's pointers. The first pair, 2 and
    // 10, becomes an interval of 100 ms and an initial delay of 500 ms.
    ASSERT_EQ(ravonel::BuildDelayTables(device, 4, ravonel::HeapAllocator()), 0);
    EXPECT_EQ(std::vector<uint32_t>(device.initialDelays, device.initialDelays + 4),
              (std::vector<uint32_t>{500, 0, 12750, 0}));
    EXPECT_EQ(std::vector<uint32_t>(device.repeatIntervals, device.repeatIntervals + 4),
              (std::vector<uint32_t>{100, 0, 12750, 50}));
}

} // namespace
