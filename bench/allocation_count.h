// SPDX-License-Identifier: MIT
// Heap allocations of the whole program, counted by a replaced global operator new (linked
// into a benchmark that wants to show a path allocates nothing).
#pragma once

#include <cstdint>

namespace bench {

/// Every operator new (plain, array, nothrow) so far.
uint64_t AllocationCount();

} // namespace bench
