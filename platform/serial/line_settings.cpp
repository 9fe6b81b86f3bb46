#include "platform/serial/line_settings.h"

#include <sys/ioctl.h>

namespace platform {

namespace {

struct SpeedEntry {
    uint32_t baudRate;
    speed_t speed;
};

constexpr SpeedEntry kSpeeds[] = {
    {50, B50},         {75, B75},         {110, B110},       {134, B134},
    {150, B150},       {200, B200},       {300, B300},       {600, B600},
    {1200, B1200},     {1800, B1800},     {2400, B2400},     {4800, B4800},
    {9600, B9600},     {19200, B19200},   {38400, B38400},   {57600, B57600},
    {115200, B115200}, {230400, B230400}, {460800, B460800}, {500000, B500000},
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

bool Honourable(const LineSettings &s)
{
    return s.fBinary == 1 && s.fOutxDsrFlow == 0 && s.fDsrSensitivity == 0 &&
           s.fErrorChar == 0 && s.fNull == 0 && s.fAbortOnError == 0 && s.XonLim == 0 &&
           s.XoffLim == 0 && s.fDtrControl <= kDtrControlEnable &&
           s.fRtsControl <= kRtsControlHandshake && s.ByteSize >= 5 && s.ByteSize <= 8 &&
           s.Parity <= kSpaceParity && s.StopBits <= kTwoStopBits;
}

tcflag_t CharacterSize(uint32_t byteSize)
{
    switch (byteSize) {
    case 5:
        return CS5;
    case 6:
        return CS6;
    case 7:
        return CS7;
    default:
        return CS8;
    }
}

uint32_t ByteSizeOf(tcflag_t cflag)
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

tcflag_t ParityFlags(uint32_t parity)
{
    switch (parity) {
    case kOddParity:
        return PARENB | PARODD;
    case kEvenParity:
        return PARENB;
    case kMarkParity:
        return PARENB | CMSPAR | PARODD;
    case kSpaceParity:
        return PARENB | CMSPAR;
    default:
        return 0;
    }
}

uint32_t ParityOf(tcflag_t cflag)
{
    if (!(cflag & PARENB))
        return kNoParity;
    if (cflag & CMSPAR)
        return (cflag & PARODD) ? kMarkParity : kSpaceParity;
    return (cflag & PARODD) ? kOddParity : kEvenParity;
}

void SetFlag(tcflag_t *flags, tcflag_t bit, bool on)
{
    *flags = on ? (*flags | bit) : (*flags & ~bit);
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
    if (!Honourable(settings))
        return false;
    termios result = settings.terminal ? *settings.terminal : RawTerminal();

    // The speed is set only when it differs, so that a record read from a device with an
    // unusual speed (or different input and output speeds) puts exactly that back.
    speed_t speed = B0;
    const bool knownSpeed = SpeedForBaudRate(settings.BaudRate, &speed);
    if (!settings.terminal && !knownSpeed)
        return false;
    if (settings.BaudRate != BaudRateForSpeed(cfgetospeed(&result))) {
        if (!knownSpeed)
            return false;
        cfsetispeed(&result, speed);
        cfsetospeed(&result, speed);
    }

    result.c_cflag &= ~(CSIZE | PARENB | PARODD | CMSPAR | CSTOPB);
    result.c_cflag |= CharacterSize(settings.ByteSize) | ParityFlags(settings.Parity);
    SetFlag(&result.c_cflag, CSTOPB, settings.StopBits != kOneStopBit);
    SetFlag(&result.c_cflag, CRTSCTS,
            settings.fOutxCtsFlow != 0 || settings.fRtsControl == kRtsControlHandshake);
    SetFlag(&result.c_iflag, INPCK, settings.fParity != 0);
    SetFlag(&result.c_iflag, IXON, settings.fOutX != 0);
    SetFlag(&result.c_iflag, IXOFF, settings.fInX != 0);
    *tio = result;
    return true;
}

LineSettings LineSettingsFromTermios(const termios &tio, int modemLines)
{
    LineSettings s;
    s.DCBlength = kDcbLength;
    s.BaudRate = BaudRateForSpeed(cfgetospeed(&tio));
    s.fBinary = 1;
    s.fParity = (tio.c_iflag & INPCK) ? 1 : 0;
    s.fOutxCtsFlow = (tio.c_cflag & CRTSCTS) ? 1 : 0;
    s.fOutX = (tio.c_iflag & IXON) ? 1 : 0;
    s.fInX = (tio.c_iflag & IXOFF) ? 1 : 0;
    const bool haveLines = modemLines != kNoModemLines;
    s.fDtrControl = haveLines && (modemLines & TIOCM_DTR) ? kDtrControlEnable : kDtrControlDisable;
    if (tio.c_cflag & CRTSCTS)
        s.fRtsControl = kRtsControlHandshake;
    else
        s.fRtsControl = haveLines && (modemLines & TIOCM_RTS) ? kRtsControlEnable : kRtsControlDisable;
    s.ByteSize = ByteSizeOf(tio.c_cflag);
    s.Parity = ParityOf(tio.c_cflag);
    if (tio.c_cflag & CSTOPB)
        s.StopBits = s.ByteSize == 5 ? kOne5StopBits : kTwoStopBits;
    else
        s.StopBits = kOneStopBit;
    s.terminal = tio;
    return s;
}

} // namespace platform
