// The operations the receiver needs from an open serial port.
#pragma once

#include <cstdint>

namespace platform {

/// Line-error flags reported by SerialPort::TakeLineErrors, with the classic values.
enum LineErrorFlag : uint32_t {
    kRxOver = 0x0001,   ///< input buffer overflow
    kOverrun = 0x0002,  ///< hardware overrun: a byte was lost
    kRxParity = 0x0004, ///< parity error
    kFrame = 0x0008,    ///< framing error
    kBreak = 0x0010,    ///< break condition
    kIoError = 0x0400,  ///< I/O error on the device
};

/// An open serial port as the reader sees it. Implementations: TtyPort (a real terminal device
/// or pseudo-terminal) and ScriptedPort (reads played from a script).
class SerialPort {
public:
    virtual ~SerialPort() = default;

    /// One read of up to `length` bytes into `buffer`: returns with what has arrived as soon as
    /// a byte is there, or with `*got` = 0 after the port's read time-out. False when the read
    /// itself failed; `*got` is then 0.
    virtual bool Read(uint8_t *buffer, uint32_t length, uint32_t *got) = 0;

    /// The line-error flags (LineErrorFlag) raised since the previous call, which clears them.
    /// False when the port cannot tell; `*flags` is then 0.
    virtual bool TakeLineErrors(uint32_t *flags) = 0;

    /// Ends a break condition the port may still be signalling.
    virtual bool ClearBreak() = 0;

    /// Throws away every byte waiting in the port's input.
    virtual bool PurgeInput() = 0;
};

} // namespace platform
