// The read and write time-outs of a serial port in the classic COMMTIMEOUTS terms.
#pragma once

#include <cstdint>

namespace platform {

/// The "no interval" value of ReadIntervalTimeout.
inline constexpr uint32_t kMaxDword = 0xFFFFFFFF;

/// A port's time-outs, member for member the classic COMMTIMEOUTS, in milliseconds. They belong
/// to the open port, not to the device: another opener never sees them.
struct PortTimeouts {
    uint32_t ReadIntervalTimeout = 0;
    uint32_t ReadTotalTimeoutMultiplier = 0; ///< per byte asked for
    uint32_t ReadTotalTimeoutConstant = 0;
    uint32_t WriteTotalTimeoutMultiplier = 0;
    uint32_t WriteTotalTimeoutConstant = 0;
};

/// How long a read of `length` bytes waits for its first byte, as a poll() time-out: the
/// multiplier times the length plus the constant; when that is 0, no wait (0) with an interval
/// of kMaxDword, else no limit (-1). Reads return as soon as a byte is there.
int ReadWaitMs(const PortTimeouts &timeouts, uint32_t length);

} // namespace platform
