// SPDX-License-Identifier: MIT
// Integer scaling with a carried remainder: the arithmetic of every pointer scaling step.
#pragma once

#include <cstdint>

namespace pembrix {

namespace detail {

// t = value x factor + remainder, then value = t / unit truncated toward zero and remainder
// = t - value x unit (sign of t, magnitude below unit). The product is taken in 64 bits so that
// no factor a settings file can hold makes the arithmetic undefined.
inline void ScaleByUnit(int32_t &value, int32_t &remainder, int32_t factor, int32_t unit)
{
    const int64_t t = int64_t{value} * factor + remainder;
    const int64_t scaled = t / unit;
    value = static_cast<int32_t>(scaled);
    remainder = static_cast<int32_t>(t - scaled * unit);
}

} // namespace detail

/// Multiplies `value` by `factor`/8, truncating toward zero and keeping the fraction, in
/// eighths, in `remainder` for the next call.
inline void ScaleEighths(int32_t &value, int32_t &remainder, int32_t factor)
{
    detail::ScaleByUnit(value, remainder, factor, 8);
}

/// Multiplies `value` by `factor`/50 the same way, the fraction kept in fiftieths.
inline void ScaleFiftieths(int32_t &value, int32_t &remainder, int32_t factor)
{
    detail::ScaleByUnit(value, remainder, factor, 50);
}

} // namespace pembrix
