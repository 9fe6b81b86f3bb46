// SPDX-License-Identifier: MIT
// The read time-out of a serial port.
#pragma once

#include <chrono>

namespace platform {

/// How long a read with the port's time-out `readTimeout` waits for its first byte, as a
/// poll() time-out in milliseconds: 0 (return at once with what is there) for a time-out of 0
/// or less, capped where an int ends. A read returns as soon as a byte is there.
int ReadWaitMs(std::chrono::milliseconds readTimeout);

} // namespace platform
