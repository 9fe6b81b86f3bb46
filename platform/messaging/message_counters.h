// Counters of what the message service refused to trust, readable by tests and tools.
#pragma once

#include <cstdint>

namespace platform {

/// Counts since this process started.
struct MessageCounters {
    uint64_t malformed; ///< packets and queue entries dropped because they were not well formed
    uint64_t refused;   ///< packets dropped because they came from another user
};

/// Reads this process's counters.
MessageCounters ReadMessageCounters();

/// Adds `count` dropped malformed packets or entries.
void CountMalformed(uint64_t count);
/// Adds `count` packets refused for their sender.
void CountRefused(uint64_t count);

} // namespace platform
