// SPDX-License-Identifier: MIT
// The line configuration of a serial port, and its mapping onto the kernel's terminal settings.
#pragma once

#include <cstdint>
#include <optional>
#include <termios.h>

namespace platform {

/// The parity bit each character carries.
enum class Parity : uint8_t {
    None,
    Odd,
    Even,
    Mark,
    Space
};

/// The stop bits after each character.
enum class StopBits : uint8_t {
    One,
    OneAndHalf, ///< what two stop bits give with five data bits
    Two,
};

/// How a serial line is set up: its character format and the two output lines the port holds
/// while it is open. A record built from scratch describes a raw line (no line editing, echo,
/// signals, translation or flow control) on which received bytes are not checked for parity.
struct LineSettings {
    uint32_t speed = 0;           ///< bits per second, in and out
    uint8_t dataBits = 0;         ///< 5 to 8
    Parity parity = Parity::None; ///< the parity bit sent with each character
    StopBits stopBits = StopBits::One;
    bool dtr = false; ///< DTR raised while the port is open
    bool rts = false; ///< RTS raised while the port is open

    /// The device's whole terminal settings, when the record was read from a port. Applying the
    /// record starts from them, so putting a read record back restores what the members do not
    /// describe (flow control, parity checking, line editing, control characters).
    std::optional<termios> terminal;
};

/// Modem lines as LineSettingsFromTermios takes them: a TIOCM_* bit set, or this value for a
/// device without modem lines (a pseudo-terminal).
inline constexpr int kNoModemLines = -1;

/// The terminal settings that carry out `settings`: its `terminal` (or a raw line when it has
/// none) with speed, data bits, parity and stop bits taken from the record. False, with `*tio`
/// unchanged, for a value the terminal driver cannot honour (an unknown speed, data bits outside
/// 5 to 8). DTR and RTS are not terminal settings: the port sets them after applying these.
bool TermiosFromLineSettings(const LineSettings &settings, termios *tio);

/// The line settings of a device whose terminal settings are `tio` and whose modem lines are
/// `modemLines`; `terminal` holds `tio`, so TermiosFromLineSettings gives `tio` back.
LineSettings LineSettingsFromTermios(const termios &tio, int modemLines);

/// The speed constant of a line speed in bits per second; false when there is none.
bool SpeedForBaudRate(uint32_t baudRate, speed_t *speed);

/// The line speed in bits per second of a speed constant; 0 when it is not a known one.
uint32_t BaudRateForSpeed(speed_t speed);

} // namespace platform
