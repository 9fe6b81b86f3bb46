// The classic line configuration mapped onto terminal settings, and the read wait of the
// classic time-outs. Pure: no device is opened.
#include "platform/serial/line_settings.h"
#include "platform/serial/port_timeouts.h"

#include <gtest/gtest.h>

#include <cstring>
#include <sys/ioctl.h>

using namespace platform;

namespace {

// A record built from scratch for a binary line.
LineSettings Line(uint32_t baudRate, uint32_t byteSize, uint32_t parity, uint32_t stopBits)
{
    LineSettings s;
    s.DCBlength = kDcbLength;
    s.BaudRate = baudRate;
    s.fBinary = 1;
    s.ByteSize = byteSize;
    s.Parity = parity;
    s.StopBits = stopBits;
    return s;
}

// What a freshly opened pseudo-terminal has: a cooked line with echo and signals.
termios CookedTerminal()
{
    termios tio{};
    tio.c_iflag = ICRNL | IXON | IUTF8;
    tio.c_oflag = OPOST | ONLCR;
    tio.c_cflag = CS8 | CREAD | HUPCL;
    tio.c_lflag = ISIG | ICANON | ECHO | ECHOE | ECHOK | IEXTEN | ECHOCTL | ECHOKE;
    tio.c_cc[VINTR] = 3;
    tio.c_cc[VMIN] = 1;
    cfsetispeed(&tio, B38400);
    cfsetospeed(&tio, B38400);
    return tio;
}

bool SameTerminal(const termios &a, const termios &b)
{
    return a.c_iflag == b.c_iflag && a.c_oflag == b.c_oflag && a.c_cflag == b.c_cflag &&
           a.c_lflag == b.c_lflag && a.c_line == b.c_line &&
           std::memcmp(a.c_cc, b.c_cc, sizeof a.c_cc) == 0 && cfgetispeed(&a) == cfgetispeed(&b) &&
           cfgetospeed(&a) == cfgetospeed(&b);
}

} // namespace

TEST(LineSettings, RecordFromScratchIsARawLineWithTheMembersApplied)
{
    termios tio{};
    ASSERT_TRUE(TermiosFromLineSettings(Line(1200, 8, kOddParity, kOneStopBit), &tio));
    EXPECT_EQ(cfgetospeed(&tio), B1200);
    EXPECT_EQ(cfgetispeed(&tio), B1200);
    EXPECT_EQ(tio.c_cflag & CSIZE, static_cast<tcflag_t>(CS8));
    EXPECT_EQ(tio.c_cflag & (PARENB | PARODD | CMSPAR), static_cast<tcflag_t>(PARENB | PARODD));
    EXPECT_EQ(tio.c_cflag & (CSTOPB | CRTSCTS), 0u);
    EXPECT_EQ(tio.c_cflag & (CREAD | CLOCAL), static_cast<tcflag_t>(CREAD | CLOCAL));
    EXPECT_EQ(tio.c_iflag & (INPCK | IXON | IXOFF | ICRNL | ISTRIP | IGNCR | INLCR | PARMRK), 0u);
    EXPECT_EQ(tio.c_lflag & (ICANON | ECHO | ISIG | IEXTEN), 0u);
    EXPECT_EQ(tio.c_oflag & OPOST, 0u);
    EXPECT_EQ(tio.c_cc[VMIN], 1);
    EXPECT_EQ(tio.c_cc[VTIME], 0);
}

TEST(LineSettings, MembersMapToTheirTerminalFlags)
{
    struct Case {
        const char *name;
        LineSettings line;
        tcflag_t cflagMask, cflag, iflagMask, iflag;
    };
    auto with = [](LineSettings s, uint32_t LineSettings::*member, uint32_t value) {
        s.*member = value;
        return s;
    };
    const LineSettings base = Line(9600, 8, kNoParity, kOneStopBit);
    const tcflag_t parity = PARENB | PARODD | CMSPAR;
    const Case cases[] = {
        {"no parity", base, parity, 0, 0, 0},
        {"even", Line(9600, 8, kEvenParity, kOneStopBit), parity, PARENB, 0, 0},
        {"mark", Line(9600, 8, kMarkParity, kOneStopBit), parity, PARENB | CMSPAR | PARODD, 0, 0},
        {"space", Line(9600, 8, kSpaceParity, kOneStopBit), parity, PARENB | CMSPAR, 0, 0},
        {"7 bits, 2 stops", Line(9600, 7, kNoParity, kTwoStopBits), CSIZE | CSTOPB, CS7 | CSTOPB, 0, 0},
        {"5 bits, 1.5 stops", Line(9600, 5, kNoParity, kOne5StopBits), CSIZE | CSTOPB, CS5 | CSTOPB, 0, 0},
        {"6 bits", Line(9600, 6, kNoParity, kOneStopBit), CSIZE, CS6, 0, 0},
        {"parity checked", with(base, &LineSettings::fParity, 1), 0, 0, INPCK, INPCK},
        {"CTS flow", with(base, &LineSettings::fOutxCtsFlow, 1), CRTSCTS, CRTSCTS, 0, 0},
        {"RTS handshake", with(base, &LineSettings::fRtsControl, kRtsControlHandshake), CRTSCTS, CRTSCTS, 0, 0},
        {"RTS enabled", with(base, &LineSettings::fRtsControl, kRtsControlEnable), CRTSCTS, 0, 0, 0},
        {"XON out", with(base, &LineSettings::fOutX, 1), 0, 0, IXON | IXOFF, IXON},
        {"XON in", with(base, &LineSettings::fInX, 1), 0, 0, IXON | IXOFF, IXOFF},
    };
    for (const Case &c : cases) {
        termios tio{};
        ASSERT_TRUE(TermiosFromLineSettings(c.line, &tio)) << c.name;
        EXPECT_EQ(tio.c_cflag & c.cflagMask, c.cflag) << c.name;
        EXPECT_EQ(tio.c_iflag & c.iflagMask, c.iflag) << c.name;
    }
}

TEST(LineSettings, MembersThatCannotBeHonouredAreRefused)
{
    struct Case {
        const char *name;
        uint32_t LineSettings::*member;
        uint32_t value;
    };
    const Case cases[] = {
        {"text mode", &LineSettings::fBinary, 0},
        {"DSR flow", &LineSettings::fOutxDsrFlow, 1},
        {"DSR sensitivity", &LineSettings::fDsrSensitivity, 1},
        {"error character", &LineSettings::fErrorChar, 1},
        {"null stripping", &LineSettings::fNull, 1},
        {"abort on error", &LineSettings::fAbortOnError, 1},
        {"XON limit", &LineSettings::XonLim, 2048},
        {"DTR handshake", &LineSettings::fDtrControl, kDtrControlHandshake},
        {"RTS toggle", &LineSettings::fRtsControl, kRtsControlToggle},
        {"4 data bits", &LineSettings::ByteSize, 4},
        {"9 data bits", &LineSettings::ByteSize, 9},
        {"parity 5", &LineSettings::Parity, 5},
        {"stop bits 3", &LineSettings::StopBits, 3},
        {"speed 1234", &LineSettings::BaudRate, 1234},
        {"speed 0", &LineSettings::BaudRate, 0},
    };
    for (const Case &c : cases) {
        LineSettings s = Line(1200, 8, kOddParity, kOneStopBit);
        s.*c.member = c.value;
        termios tio{};
        tio.c_cflag = 0x5a5a;
        EXPECT_FALSE(TermiosFromLineSettings(s, &tio)) << c.name;
        EXPECT_EQ(tio.c_cflag, 0x5a5au) << c.name << ": changed on failure";
    }
}

TEST(LineSettings, RecordReadFromATerminalPutsExactlyThatTerminalBack)
{
    termios cooked = CookedTerminal();
    termios flow = CookedTerminal();
    flow.c_cflag = (flow.c_cflag & ~CSIZE) | CS7 | PARENB | CSTOPB | CRTSCTS;
    flow.c_iflag |= IXON | IXOFF | INPCK;
    termios mark = CookedTerminal();
    mark.c_cflag |= PARENB | PARODD | CMSPAR;
    termios splitSpeed = CookedTerminal();
    cfsetispeed(&splitSpeed, B9600);
    termios unknownSpeed = CookedTerminal();
    cfsetospeed(&unknownSpeed, B0);

    for (const termios &original : {cooked, flow, mark, splitSpeed, unknownSpeed}) {
        for (int lines : {kNoModemLines, 0, TIOCM_DTR | TIOCM_RTS}) {
            LineSettings read = LineSettingsFromTermios(original, lines);
            termios back{};
            ASSERT_TRUE(TermiosFromLineSettings(read, &back));
            EXPECT_TRUE(SameTerminal(back, original)) << std::oct << original.c_cflag;
            // Disabling the controls, as a close does, leaves the terminal settings as they were.
            read.fDtrControl = kDtrControlDisable;
            read.fRtsControl = kRtsControlDisable;
            ASSERT_TRUE(TermiosFromLineSettings(read, &back));
            EXPECT_TRUE(SameTerminal(back, original)) << std::oct << original.c_cflag;
        }
    }
}

TEST(LineSettings, ReadRecordDescribesTheLine)
{
    termios tio = CookedTerminal();
    cfsetospeed(&tio, B1200);
    tio.c_cflag |= PARENB | PARODD;
    LineSettings s = LineSettingsFromTermios(tio, TIOCM_DTR);
    EXPECT_EQ(s.DCBlength, kDcbLength);
    EXPECT_EQ(s.BaudRate, 1200u);
    EXPECT_EQ(s.fBinary, 1u);
    EXPECT_EQ(s.ByteSize, 8u);
    EXPECT_EQ(s.Parity, kOddParity);
    EXPECT_EQ(s.StopBits, kOneStopBit);
    EXPECT_EQ(s.fOutX, 1u); // IXON in the cooked line
    EXPECT_EQ(s.fDtrControl, kDtrControlEnable);
    EXPECT_EQ(s.fRtsControl, kRtsControlDisable);
    EXPECT_TRUE(s.terminal.has_value());

    tio.c_cflag |= CRTSCTS;
    EXPECT_EQ(LineSettingsFromTermios(tio, kNoModemLines).fRtsControl, kRtsControlHandshake);
    EXPECT_EQ(LineSettingsFromTermios(tio, kNoModemLines).fDtrControl, kDtrControlDisable);
}

TEST(PortTimeouts, ReadWait)
{
    struct Case {
        PortTimeouts t;
        uint32_t length;
        int wait;
    };
    const Case cases[] = {
        {{kMaxDword, 50, 0, 0, 0}, 1, 50},   // the receiver's: TimeOut per byte
        {{kMaxDword, 50, 0, 0, 0}, 3, 150},
        {{kMaxDword, 0, 0, 0, 0}, 1, 0},     // return at once with what is there
        {{0, 0, 0, 0, 0}, 1, -1},            // no time-outs: wait without limit
        {{10, 0, 0, 0, 0}, 1, -1},
        {{kMaxDword, 10, 25, 0, 0}, 2, 45},
        {{kMaxDword, kMaxDword, kMaxDword, 0, 0}, kMaxDword, 0x7FFFFFFF}, // capped, no overflow
    };
    for (const Case &c : cases)
        EXPECT_EQ(ReadWaitMs(c.t, c.length), c.wait)
            << c.t.ReadIntervalTimeout << "/" << c.t.ReadTotalTimeoutMultiplier << "/"
            << c.t.ReadTotalTimeoutConstant << " x" << c.length;
}
