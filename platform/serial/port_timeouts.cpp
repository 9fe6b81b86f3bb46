#include "platform/serial/port_timeouts.h"

#include <climits>

namespace platform {

int ReadWaitMs(const PortTimeouts &timeouts, uint32_t length)
{
    const uint64_t total = uint64_t{timeouts.ReadTotalTimeoutMultiplier} * length +
                           timeouts.ReadTotalTimeoutConstant;
    if (total == 0)
        return timeouts.ReadIntervalTimeout == kMaxDword ? 0 : -1;
    return total > INT_MAX ? INT_MAX : static_cast<int>(total);
}

} // namespace platform
