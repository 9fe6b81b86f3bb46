// The line configuration of a serial port in the classic DCB terms, and its mapping onto the
// kernel's terminal settings.
#pragma once

#include <cstdint>
#include <optional>
#include <termios.h>

namespace platform {

/// Size of the classic DCB record, the value DCBlength carries.
inline constexpr uint32_t kDcbLength = 28;

/// fDtrControl values.
enum DtrControl : uint32_t {
    kDtrControlDisable = 0,   ///< DTR low while the port is open
    kDtrControlEnable = 1,    ///< DTR raised while the port is open
    kDtrControlHandshake = 2, ///< DTR flow control (not available here)
};

/// fRtsControl values.
enum RtsControl : uint32_t {
    kRtsControlDisable = 0,   ///< RTS low while the port is open
    kRtsControlEnable = 1,    ///< RTS raised while the port is open
    kRtsControlHandshake = 2, ///< RTS/CTS flow control (CRTSCTS)
    kRtsControlToggle = 3,    ///< RTS raised while sending (not available here)
};

/// Parity values.
enum ParityKind : uint32_t {
    kNoParity = 0,
    kOddParity = 1,
    kEvenParity = 2,
    kMarkParity = 3,
    kSpaceParity = 4,
};

/// StopBits values.
enum StopBitsKind : uint32_t {
    kOneStopBit = 0,
    kOne5StopBits = 1, ///< one and a half: what two stop bits give with five data bits
    kTwoStopBits = 2,
};

/// A port's line configuration, member for member the classic DCB (flags as whole words).
/// Members that have no counterpart in the terminal driver (DSR flow and sensitivity, error
/// character, null stripping, abort on error, XON/XOFF limits) must be 0.
struct LineSettings {
    uint32_t DCBlength = 0;
    uint32_t BaudRate = 0;
    uint32_t fBinary = 0;           ///< must be 1: a line here is always binary
    uint32_t fParity = 0;           ///< check the parity of received bytes (INPCK)
    uint32_t fOutxCtsFlow = 0;      ///< CTS flow control on output (CRTSCTS)
    uint32_t fOutxDsrFlow = 0;
    uint32_t fDtrControl = 0;       ///< DtrControl
    uint32_t fDsrSensitivity = 0;
    uint32_t fTXContinueOnXoff = 0;
    uint32_t fOutX = 0;             ///< XON/XOFF on output (IXON)
    uint32_t fInX = 0;              ///< XON/XOFF on input (IXOFF)
    uint32_t fErrorChar = 0;
    uint32_t fNull = 0;
    uint32_t fRtsControl = 0;       ///< RtsControl
    uint32_t fAbortOnError = 0;
    uint32_t XonLim = 0;
    uint32_t XoffLim = 0;
    uint32_t ByteSize = 0;          ///< data bits, 5 to 8
    uint32_t Parity = 0;            ///< ParityKind
    uint32_t StopBits = 0;          ///< StopBitsKind

    /// The device's whole terminal settings, when the record was read from a port. Applying the
    /// record starts from them, so putting a read record back restores what the members do not
    /// describe (line editing, control characters). A record built from scratch has none and
    /// describes a raw line: no line editing, echo, signals or translation.
    std::optional<termios> terminal;
};

/// Modem lines as LineSettingsFromTermios takes them: a TIOCM_* bit set, or this value for a
/// device without modem lines (a pseudo-terminal).
inline constexpr int kNoModemLines = -1;

/// The terminal settings that carry out `settings`: its `terminal` (or a raw line when it has
/// none) with speed, data bits, parity, stop bits and flow control taken from the members.
/// False, with `*tio` unchanged, for a member the terminal driver cannot honour. DTR and RTS
/// are not terminal settings: the port sets them after applying these.
bool TermiosFromLineSettings(const LineSettings &settings, termios *tio);

/// The line settings of a device whose terminal settings are `tio` and whose modem lines are
/// `modemLines`; `terminal` holds `tio`, so TermiosFromLineSettings gives `tio` back.
LineSettings LineSettingsFromTermios(const termios &tio, int modemLines);

/// The speed constant of a line speed in bits per second; false when there is none.
bool SpeedForBaudRate(uint32_t baudRate, speed_t *speed);

/// The line speed in bits per second of a speed constant; 0 when it is not a known one.
uint32_t BaudRateForSpeed(speed_t speed);

} // namespace platform
