// SPDX-License-Identifier: MIT
// The operations the receiver needs from an open serial port.
#pragma once

#include "platform/serial/line_settings.h"
#include "platform/serial/port_timeouts.h"

#include <chrono>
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

/// Modem-status bits reported by SerialPort::GetModemStatus, with the classic values.
enum ModemStatusBit : uint32_t {
    kCtsOn = 0x0010,
    kDsrOn = 0x0020,
    kRingOn = 0x0040,
    kRlsdOn = 0x0080, ///< carrier detect
};

/// The output lines SerialPort::SetModemLine drives.
enum class ModemLine {
    Dtr,
    Rts
};

/// What else ends a read beside a byte and the port's time-out (SerialPort::ReadOrWake).
struct ReadWake {
    /// The read also ends, succeeding with no byte, once this descriptor polls readable (-1:
    /// none). A byte that is there too is read all the same.
    int fd = -1;
    /// Wait for a byte without the port's time-out: only a byte, `fd` or a failure end the read.
    bool untilByte = false;
};

/// An open serial port: reads and line errors for the reader, configuration and modem lines for
/// whoever opens it. Implementations: TtyPort (a real terminal device or pseudo-terminal) and
/// ScriptedPort (reads played from a script, modem lines simulated). A port that cannot be
/// configured (a stand-in that only reads) keeps the defaults, which fail.
class SerialPort {
public:
    virtual ~SerialPort() = default;

    /// One read of up to `length` bytes into `buffer`: returns with what has arrived as soon as
    /// a byte is there, or with `*got` = 0 after the port's read time-out (SetReadTimeout). False
    /// when the read itself failed; `*got` is then 0.
    virtual bool Read(uint8_t *buffer, uint32_t length, uint32_t *got) = 0;

    /// One read as Read() makes it, which `wake` may also end, or let wait longer. A port that
    /// cannot wait on a descriptor (a script) reads as Read() does: its time-out bounds every
    /// read.
    virtual bool ReadOrWake(uint8_t *buffer, uint32_t length, uint32_t *got, const ReadWake &)
    {
        return Read(buffer, length, got);
    }

    /// True once the device has gone away (unplugged, hung up, its pseudo-terminal closed): every
    /// later read fails, and only opening the device again can bring it back.
    virtual bool IsGone() const { return false; }

    /// The line-error flags (LineErrorFlag) raised since the previous call, which clears them.
    /// False when the port cannot tell; `*flags` is then 0.
    virtual bool TakeLineErrors(uint32_t *flags) = 0;

    /// Ends a break condition the port may still be signalling.
    virtual bool ClearBreak() = 0;

    /// Throws away every byte waiting in the port's input.
    virtual bool PurgeInput() = 0;

    /// Reads the port's line configuration, including its whole terminal settings.
    virtual bool GetLineSettings(LineSettings *) { return false; }
    /// Applies a line configuration, then raises or lowers DTR and RTS as it says (on a device
    /// without modem lines, only the former). False when the device refuses it or a value
    /// cannot be honoured; what was applied stays applied.
    virtual bool SetLineSettings(const LineSettings &) { return false; }
    /// The port's read time-out. It belongs to the open port, not to the device: another
    /// opener never sees it.
    virtual bool GetReadTimeout(std::chrono::milliseconds *) { return false; }
    /// Sets how long a read waits for a byte (0: it returns at once with what is there), from
    /// the next read on. Not while a read runs.
    virtual bool SetReadTimeout(std::chrono::milliseconds) { return false; }
    /// Raises or lowers one output line. False when the device has no modem lines.
    virtual bool SetModemLine(ModemLine, bool /*raised*/) { return false; }
    /// The input lines as ModemStatusBit bits. False when the device has no modem lines.
    virtual bool GetModemStatus(uint32_t *) { return false; }
};

} // namespace platform
