// SPDX-License-Identifier: MIT
#include "receiver/decoding/comm_error.h"

#include "platform/serial/serial_port.h"

namespace pembrix {

uint32_t CommErrorKind(uint32_t errorFlags)
{
    // The whole masked value is compared, not single bits, so two flags at once match no case and
    // give 0.
    switch (errorFlags & 0x41F) {
    case platform::kBreak:
    case platform::kIoError:
        return 1;
    case platform::kFrame:
        return 2;
    case platform::kOverrun:
        return 3;
    case platform::kRxOver:
        return 4;
    case platform::kRxParity:
        return 5;
    default:
        return 0;
    }
}

uint32_t ClassifyCommError(platform::SerialPort *port)
{
    uint32_t flags = 0;
    if (port == nullptr || !port->TakeLineErrors(&flags))
        return 0;
    // Tests the unmasked flags, so input is also dropped when CommErrorKind gives 0, as for a bit
    // outside 0x41F.
    if (flags != 0) {
        port->ClearBreak();
        port->PurgeInput();
    }
    return CommErrorKind(flags);
}

} // namespace pembrix
