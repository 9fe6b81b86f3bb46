// SPDX-License-Identifier: MIT
#include "receiver/decoding/code_class.h"

namespace pembrix {

namespace {

// Entries start with both flags false, so codes 0-49 and 53-55 stay key codes; both loops include
// their upper bound.
constexpr std::array<CodeClass, 64> BuildCodeClassTable()
{
    std::array<CodeClass, 64> table{};
    for (uint32_t code = 50; code <= 52; ++code)
        table[code].isReserved = true;
    for (uint32_t code = 56; code <= 63; ++code)
        table[code].isButton = true;
    return table;
}

} // namespace

const std::array<CodeClass, 64> CodeClassTable = BuildCodeClassTable();

} // namespace pembrix
