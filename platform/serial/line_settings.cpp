// SPDX-License-Identifier: MIT
#include "platform/serial/line_settings.h"

#include <sys/ioctl.h>

namespace platform {

namespace {

struct SpeedEntry {
    uint32_t baudRate;
    speed_t speed;
};

constexpr SpeedEntry kSpeeds[] = {
    {50, B50},         {75, B75},         {110, B110},         {134, B134},       {150, B150},
    {200, B200},       {300, B300},       {600, B600},         {1200, B1200},     {1800, B1800},
    {2400, B2400},     {4800, B4800},     {9600, B9600},       {19200, B19200},   {38400, B38400},
    {57600, B57600},   {115200, B115200}, {230400, B230400},   {460800, B460800}, {500000, B500000},
    {576000, B576000}, {921600, B921600}, {1000000, B1000000},
};

// What a record built from scratch starts from: a raw line that reads whatever arrives.
termios RawTerminal()
{
    termios tio{};
    cfmakeraw(&tio);
    tio.c_cflag |= CREAD | CLOCAL;
    tio.c_cc[VMIN] = 1;
    tio.c_cc[VTIME] = 0;
    return tio;
}

// The CSIZE bits of a character of `dataBits` bits; false outside 5 to 8.
bool CharacterSize(uint8_t dataBits, tcflag_t *size)
{
    switch (dataBits) {
    case 5:
        *size = CS5;
        return true;
    case 6:
        *size = CS6;
        return true;
    case 7:
        *size = CS7;
        return true;
    case 8:
        *size = CS8;
        return true;
    default:
        return false;
    }
}

uint8_t DataBitsOf(tcflag_t cflag)
{
    switch (cflag & CSIZE) {
    case CS5:
        return 5;
    case CS6:
        return 6;
    case CS7:
        return 7;
    default:
        return 8;
    }
}

// The parity bits of the control flags; false for a value outside the enumeration.
bool ParityFlags(Parity parity, tcflag_t *flags)
{
    switch (parity) {
    case Parity::None:
        *flags = 0;
        return true;
    case Parity::Odd:
        *flags = PARENB | PARODD;
        return true;
    case Parity::Even:
        *flags = PARENB;
        return true;
    case Parity::Mark:
        *flags = PARENB | CMSPAR | PARODD;
        return true;
    case Parity::Space:
        *flags = PARENB | CMSPAR;
        return true;
    }
    return false;
}

Parity ParityOf(tcflag_t cflag)
{
    if (!(cflag & PARENB))
        return Parity::None;
    if (cflag & CMSPAR)
        return (cflag & PARODD) ? Parity::Mark : Parity::Space;
    return (cflag & PARODD) ? Parity::Odd : Parity::Even;
}

// CSTOPB for more than one stop bit; false for a value outside the enumeration.
bool StopFlags(StopBits stopBits, tcflag_t *flags)
{
    switch (stopBits) {
    case StopBits::One:
        *flags = 0;
        return true;
    case StopBits::OneAndHalf:
    case StopBits::Two:
        *flags = CSTOPB;
        return true;
    }
    return false;
}

} // namespace

bool SpeedForBaudRate(uint32_t baudRate, speed_t *speed)
{
    for (const SpeedEntry &e : kSpeeds) {
        if (e.baudRate == baudRate) {
            *speed = e.speed;
            return true;
        }
    }
    return false;
}

uint32_t BaudRateForSpeed(speed_t speed)
{
    for (const SpeedEntry &e : kSpeeds) {
        if (e.speed == speed)
            return e.baudRate;
    }
    return 0;
}

bool TermiosFromLineSettings(const LineSettings &settings, termios *tio)
{
    tcflag_t size = 0, parity = 0, stop = 0;
    if (!CharacterSize(settings.dataBits, &size) || !ParityFlags(settings.parity, &parity) ||
        !StopFlags(settings.stopBits, &stop))
        return false;
    termios result = settings.terminal ? *settings.terminal : RawTerminal();

    // The speed is set only when it differs, so that a record read from a device with an
    // unusual speed (or different input and output speeds) puts exactly that back.
    speed_t speed = B0;
    const bool knownSpeed = SpeedForBaudRate(settings.speed, &speed);
    if (!settings.terminal && !knownSpeed)
        return false;
    if (settings.speed != BaudRateForSpeed(cfgetospeed(&result))) {
        if (!knownSpeed)
            return false;
        cfsetispeed(&result, speed);
        cfsetospeed(&result, speed);
    }

    result.c_cflag &= ~(CSIZE | PARENB | PARODD | CMSPAR | CSTOPB);
    result.c_cflag |= size | parity | stop;
    *tio = result;
    return true;
}

LineSettings LineSettingsFromTermios(const termios &tio, int modemLines)
{
    LineSettings s;
    s.speed = BaudRateForSpeed(cfgetospeed(&tio));
    s.dataBits = DataBitsOf(tio.c_cflag);
    s.parity = ParityOf(tio.c_cflag);
    if (tio.c_cflag & CSTOPB)
        s.stopBits = s.dataBits == 5 ? StopBits::OneAndHalf : StopBits::Two;
    else
        s.stopBits = StopBits::One;
    const bool haveLines = modemLines != kNoModemLines;
    s.dtr = haveLines && (modemLines & TIOCM_DTR) != 0;
    s.rts = haveLines && (modemLines & TIOCM_RTS) != 0;
    s.terminal = tio;
    return s;
}

} // namespace platform
