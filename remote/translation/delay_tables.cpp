// SPDX-License-Identifier: MIT
#include "remote/translation/delay_tables.h"

#include "ravonel/ravonel.h"

#include <bit>
#include <cmath>

namespace ravonel {

namespace {

// The constant 0.01f is 0xA3D70A × 2^-30. Working with its integer mantissa lets the factor be
// rounded to single precision exactly once, as the table of factors requires, for any percent.
constexpr int64_t kHundredthMantissa = 0xA3D70A;
constexpr int kHundredthExponent = -30;
static_assert(std::bit_cast<uint32_t>(0.01f) == 0x3C23D70A);
static_assert(static_cast<double>(kHundredthMantissa) / (1ll << 30) == static_cast<double>(0.01f));

constexpr uint32_t kDelayUnitMs = 50;

} // namespace

int32_t BuildDelayTables(KeymapFields &device, uint16_t keyCount, BlockAllocator &allocator)
{
    // A zero-size block cannot be locked: a keymap without keys makes no delay tables.
    if (keyCount == 0)
        return RCTL_ERR_NOMEM;
    device.delayMemory = MemoryBlock(allocator, keyCount * 8u);
    if (!device.delayMemory.get())
        return RCTL_ERR_NOMEM;
    device.initialDelays = static_cast<uint32_t *>(device.delayMemory.get());
    device.repeatIntervals = device.initialDelays + keyCount;
    for (unsigned n = 0; n < keyCount; ++n) {
        device.repeatIntervals[n] = device.keyDelays[2 * n] * kDelayUnitMs;
        device.initialDelays[n] = device.keyDelays[2 * n + 1] * kDelayUnitMs;
    }
    return RCTL_OK;
}

float SpeedFactor(int32_t percent)
{
    if (percent >= 0 && percent <= 100)
        return 1.0f;
    int64_t scaled = percent * kHundredthMantissa; // exact: 31 + 24 bits
    if (percent < 0)
        scaled += int64_t{1} << -kHundredthExponent;
    // The conversion rounds to nearest once; the power-of-two scaling is exact.
    return std::ldexp(static_cast<float>(scaled), kHundredthExponent);
}

uint32_t ScaleDelay(uint32_t entry, float factor)
{
    // factor = mantissa × 2^exponent with a 24-bit integer mantissa; the product of the entry and
    // the mantissa fits 56 bits, so the whole product is exact before it is truncated.
    int exponent = 0;
    float fraction = std::frexp(std::fabs(factor), &exponent);
    auto mantissa = static_cast<uint64_t>(std::ldexp(fraction, 24));
    exponent -= 24;
    uint64_t product = entry * mantissa;
    uint64_t truncated;
    if (exponent >= 64)
        truncated = 0; // only low bits that are all zero remain
    else if (exponent >= 0)
        truncated = product << exponent;
    else if (exponent > -64)
        truncated = product >> -exponent;
    else
        truncated = 0;
    auto low = static_cast<uint32_t>(truncated);
    return factor < 0 ? static_cast<uint32_t>(0u - low) : low;
}

void ScaleDelayTable(KeymapFields &device, int32_t selector)
{
    bool initial = selector == kScaleInitialDelays;
    int32_t percent = initial ? device.initialDelayPercent : device.repeatIntervalPercent;
    if (percent >= 0 && percent <= 100)
        return;
    uint32_t *table = initial ? device.initialDelays : device.repeatIntervals;
    float factor = SpeedFactor(percent);
    for (unsigned n = 0; n < device.keyCount; ++n)
        table[n] = ScaleDelay(table[n], factor);
}

} // namespace ravonel
