// SPDX-License-Identifier: MIT
#include "platform/serial/port_timeouts.h"

#include <climits>

namespace platform {

// Clamps a time-out to poll()'s range; a negative one passed through would wait without end.
int ReadWaitMs(std::chrono::milliseconds readTimeout)
{
    const auto ms = readTimeout.count();
    if (ms <= 0)
        return 0;
    return ms > INT_MAX ? INT_MAX : static_cast<int>(ms);
}

} // namespace platform
