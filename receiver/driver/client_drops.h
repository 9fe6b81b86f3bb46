// SPDX-License-Identifier: MIT
// Key code words a client window lost because its queue was full: counted per window, in the
// shared data, so that `rctl status` shows a client that does not dispatch.
#pragma once

#include <cstdint>

namespace pembrix {

struct PembrixShared;

/// Counts one word lost by `window` in client slot `slot`. A count kept for another window (one
/// that held the slot before) starts afresh. Any thread of any process; takes no lock.
void CountDrop(PembrixShared &shared, int slot, uint32_t window);

/// The words lost by `window` while it held client slot `slot`; 0 when none were counted.
uint32_t DropsOf(const PembrixShared &shared, int slot, uint32_t window);

} // namespace pembrix
