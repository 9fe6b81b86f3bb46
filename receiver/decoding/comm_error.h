// SPDX-License-Identifier: MIT
// Classification of the serial port's line errors for the decoder.
#pragma once

#include <cstdint>

namespace platform {
class SerialPort;
}

namespace pembrix {

/// Kind of line error for a set of error flags masked with 0x41F: 1 break or I/O error,
/// 2 framing, 3 overrun, 4 input overflow, 5 parity; 0 for no flag or for several at once.
uint32_t CommErrorKind(uint32_t errorFlags);

/// Takes the port's pending line errors (clearing them) and returns their kind. When any flag
/// was set, the break is cleared and all waiting input is thrown away, whatever the kind.
/// A null port or one that cannot report errors gives 0.
uint32_t ClassifyCommError(platform::SerialPort *port);

} // namespace pembrix
