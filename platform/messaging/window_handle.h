// SPDX-License-Identifier: MIT
// Window handles and queue ids: a slot index and a generation packed into 32 bits, so that a
// stale value never names what later takes its slot.
#pragma once

#include <cstdint>

namespace platform {

/// Number of windows the message service holds at once, over all processes of the user.
inline constexpr uint32_t kMaxWindows = 1024;
/// Number of message queues (threads with windows or waiting in a send) at once.
inline constexpr uint32_t kMaxQueues = 256;

/// Packs slot `index` (below `slots`, a power of two) and `generation` (never 0) into a non-zero
/// 32-bit handle.
constexpr uint32_t PackHandle(uint32_t index, uint32_t generation, uint32_t slots)
{
    return generation * slots + index;
}

/// Slot index of a handle made by PackHandle with the same `slots`.
constexpr uint32_t HandleIndex(uint32_t handle, uint32_t slots)
{
    return handle % slots;
}

/// Generation of a handle made by PackHandle with the same `slots`.
constexpr uint32_t HandleGeneration(uint32_t handle, uint32_t slots)
{
    return handle / slots;
}

/// The generation after `generation`, wrapping past the largest one to 1 (0 is never used).
constexpr uint32_t NextGeneration(uint32_t generation, uint32_t slots)
{
    uint32_t largest = UINT32_MAX / slots;
    return generation >= largest ? 1 : generation + 1;
}

} // namespace platform
