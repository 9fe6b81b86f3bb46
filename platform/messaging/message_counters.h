// SPDX-License-Identifier: MIT
// Counters of what the message service refused to trust, readable by tests and tools.
#pragma once

#include <cstdint>

namespace platform {

/// Counts since this process started.
struct MessageCounters {
    uint64_t malformed; ///< packets and queue entries dropped because they were not well formed
    uint64_t refused;   ///< packets dropped because they came from another user
    uint64_t corrupt;   ///< times this process found one of its rings inconsistent and emptied it
    uint64_t abandoned; ///< ring slots given up because their producer stopped or died before
                        ///< writing them
    uint64_t overflow;  ///< posts dropped because a thread waiting in a send held too many
};

/// Reads this process's counters.
MessageCounters ReadMessageCounters();

/// Adds `count` dropped malformed packets or entries.
void CountMalformed(uint64_t count);
/// Adds `count` packets refused for their sender.
void CountRefused(uint64_t count);
/// Adds one ring found inconsistent and emptied.
void CountCorrupt();
/// Adds one ring slot given up.
void CountAbandoned();
/// Adds one post dropped while its thread waited in a send.
void CountOverflow();

} // namespace platform
