// SPDX-License-Identifier: MIT
// A line configuration mapped onto terminal settings, and the read wait of a read time-out.
// Pure: no device is opened.
#include "platform/serial/line_settings.h"
#include "platform/serial/port_timeouts.h"

#include <gtest/gtest.h>

#include <cstring>
#include <sys/ioctl.h>

using namespace platform;

namespace {

// A record built from scratch.
LineSettings Line(uint32_t speed, uint8_t dataBits, Parity parity, StopBits stopBits)
{
    // `terminal` is not set here. Without saved settings the conversion starts from a raw line,
    // whereas a record read from a terminal brings its own settings along.
    LineSettings s;
    s.speed = speed;
    s.dataBits = dataBits;
    s.parity = parity;
    s.stopBits = stopBits;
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
    // The speeds come after the flags because Linux keeps the speed in bits of `c_cflag`;
    // assigning the flags afterwards would wipe them out.
    cfsetispeed(&tio, B38400);
    cfsetospeed(&tio, B38400);
    return tio;
}

// Compares member by member, because a termios can hold padding bytes that a memcmp of the whole
// structure would compare too. The control characters are a plain array without gaps, so memcmp
// suits them.
bool SameTerminal(const termios &a, const termios &b)
{
    return a.c_iflag == b.c_iflag && a.c_oflag == b.c_oflag && a.c_cflag == b.c_cflag &&
           a.c_lflag == b.c_lflag && a.c_line == b.c_line &&
           std::memcmp(a.c_cc, b.c_cc, sizeof a.c_cc) == 0 && cfgetispeed(&a) == cfgetispeed(&b) &&
           cfgetospeed(&a) == cfgetospeed(&b);
}

} // namespace

// The output starts zeroed, so each flag found set below was put there by the conversion.
TEST(LineSettings, RecordFromScratchIsARawLineWithTheMembersApplied)
{
    termios tio{};
    ASSERT_TRUE(TermiosFromLineSettings(Line(1200, 8, Parity::Odd, StopBits::One), &tio));
    EXPECT_EQ(cfgetospeed(&tio), B1200);
    EXPECT_EQ(cfgetispeed(&tio), B1200);
    EXPECT_EQ(tio.c_cflag & CSIZE, static_cast<tcflag_t>(CS8));
    EXPECT_EQ(tio.c_cflag & (PARENB | PARODD | CMSPAR), static_cast<tcflag_t>(PARENB | PARODD));
    EXPECT_EQ(tio.c_cflag & (CSTOPB | CRTSCTS), 0u);
    // CREAD turns the receiver on. CLOCAL makes the line ignore carrier detect, without which an
    // open or a read could wait for a modem signal that a simple device does not raise.
    EXPECT_EQ(tio.c_cflag & (CREAD | CLOCAL), static_cast<tcflag_t>(CREAD | CLOCAL));
    // Each of these would alter or swallow binary data: ICRNL turns 0x0D into 0x0A, ISTRIP clears
    // the top bit, and IXON takes 0x11 and 0x13 as flow control.
    EXPECT_EQ(tio.c_iflag & (INPCK | IXON | IXOFF | ICRNL | ISTRIP | IGNCR | INLCR | PARMRK), 0u);
    EXPECT_EQ(tio.c_lflag & (ICANON | ECHO | ISIG | IEXTEN), 0u);
    EXPECT_EQ(tio.c_oflag & OPOST, 0u);
    // With VMIN 1 and VTIME 0 a blocking read returns once one byte is there, and the terminal
    // itself applies no time-out.
    EXPECT_EQ(tio.c_cc[VMIN], 1);
    EXPECT_EQ(tio.c_cc[VTIME], 0);
}

TEST(LineSettings, MembersMapToTheirTerminalFlags)
{
    // The masks choose which bits a case looks at, and a bit in the mask but not in the value must
    // be clear. For "even" the mask holds three parity flags and the value just PARENB, so odd and
    // sticky parity are ruled out as well.
    struct Case {
        const char *name;
        LineSettings line;
        tcflag_t cflagMask, cflag, iflagMask, iflag;
    };
    const LineSettings base = Line(9600, 8, Parity::None, StopBits::One);
    LineSettings raised = base;
    raised.dtr = true;
    raised.rts = true;
    const tcflag_t parity = PARENB | PARODD | CMSPAR;
    const tcflag_t noFlow = IXON | IXOFF | INPCK;
    // With CMSPAR the parity bit is constant, and PARODD then picks mark (1) over space (0).
    // Termios has one flag for longer stops, so 2 and 1.5 stop bits both become CSTOPB; with 5
    // data bits it stands for 1.5.
    const Case cases[] = {
        {"no parity", base, parity, 0, 0, 0},
        {"even", Line(9600, 8, Parity::Even, StopBits::One), parity, PARENB, 0, 0},
        {"mark", Line(9600, 8, Parity::Mark, StopBits::One), parity, PARENB | CMSPAR | PARODD, 0,
         0},
        {"space", Line(9600, 8, Parity::Space, StopBits::One), parity, PARENB | CMSPAR, 0, 0},
        {"7 bits, 2 stops", Line(9600, 7, Parity::None, StopBits::Two), CSIZE | CSTOPB,
         CS7 | CSTOPB, 0, 0},
        {"5 bits, 1.5 stops", Line(9600, 5, Parity::None, StopBits::OneAndHalf), CSIZE | CSTOPB,
         CS5 | CSTOPB, 0, 0},
        {"6 bits", Line(9600, 6, Parity::None, StopBits::One), CSIZE, CS6, 0, 0},
        {"odd parity sent, not checked", Line(9600, 8, Parity::Odd, StopBits::One), parity,
         PARENB | PARODD, noFlow, 0},
        {"DTR and RTS are no terminal flags", raised, CRTSCTS, 0, noFlow, 0},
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
        void (*change)(LineSettings &);
    };
    // Each case spoils one member of a line that is otherwise accepted, so the refusal can come
    // from that member alone. Speed 1234 has no termios constant, and speed 0 would be B0, which
    // means hang up.
    const Case cases[] = {
        {"4 data bits", [](LineSettings &s) { s.dataBits = 4; }},
        {"9 data bits", [](LineSettings &s) { s.dataBits = 9; }},
        {"parity 5", [](LineSettings &s) { s.parity = static_cast<Parity>(5); }},
        {"stop bits 3", [](LineSettings &s) { s.stopBits = static_cast<StopBits>(3); }},
        {"speed 1234", [](LineSettings &s) { s.speed = 1234; }},
        {"speed 0", [](LineSettings &s) { s.speed = 0; }},
    };
    for (const Case &c : cases) {
        LineSettings s = Line(1200, 8, Parity::Odd, StopBits::One);
        c.change(s);
        termios tio{};
        // A pattern set beforehand shows that a refused record leaves the caller's flags
        // untouched.
        tio.c_cflag = 0x5a5a;
        EXPECT_FALSE(TermiosFromLineSettings(s, &tio)) << c.name;
        EXPECT_EQ(tio.c_cflag, 0x5a5au) << c.name << ": changed on failure";
    }
}

TEST(LineSettings, RecordReadFromATerminalPutsExactlyThatTerminalBack)
{
    termios cooked = CookedTerminal();
    termios flow = CookedTerminal();
    // The size bits are cleared first because they form a field: CS7 (0x20) or-ed into CS8 (0x30)
    // would still read as CS8.
    flow.c_cflag = (flow.c_cflag & ~CSIZE) | CS7 | PARENB | CSTOPB | CRTSCTS;
    flow.c_iflag |= IXON | IXOFF | INPCK;
    termios mark = CookedTerminal();
    mark.c_cflag |= PARENB | PARODD | CMSPAR;
    termios splitSpeed = CookedTerminal();
    cfsetispeed(&splitSpeed, B9600);
    termios unknownSpeed = CookedTerminal();
    // A record built by hand with speed 0 is refused, but one read from a terminal at B0 has to
    // convert, so the saved settings must decide here and not the number.
    cfsetospeed(&unknownSpeed, B0);

    // Five terminals with three modem line states each. `back` starts zeroed, so whatever matches
    // the original must have travelled through the record.
    for (const termios &original : {cooked, flow, mark, splitSpeed, unknownSpeed}) {
        for (int lines : {kNoModemLines, 0, TIOCM_DTR | TIOCM_RTS}) {
            LineSettings read = LineSettingsFromTermios(original, lines);
            termios back{};
            ASSERT_TRUE(TermiosFromLineSettings(read, &back));
            EXPECT_TRUE(SameTerminal(back, original)) << std::oct << original.c_cflag;
            // Lowering DTR and RTS, as a close does, leaves the terminal settings as they were.
            read.dtr = false;
            read.rts = false;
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
    // DTR is given without RTS, which shows that the two lines are read separately.
    LineSettings s = LineSettingsFromTermios(tio, TIOCM_DTR);
    EXPECT_EQ(s.speed, 1200u);
    EXPECT_EQ(s.dataBits, 8u);
    EXPECT_EQ(s.parity, Parity::Odd);
    EXPECT_EQ(s.stopBits, StopBits::One);
    EXPECT_TRUE(s.dtr);
    EXPECT_FALSE(s.rts);
    ASSERT_TRUE(s.terminal.has_value());
    EXPECT_EQ(s.terminal->c_iflag & IXON, static_cast<tcflag_t>(IXON)); // kept, not described

    // The reverse of the 1.5 stop bits mapping: CSTOPB is read as 1.5 because the size is now CS5.
    // With 8 data bits the same flag would mean two stop bits.
    tio.c_cflag = (tio.c_cflag & ~CSIZE) | CS5 | CSTOPB;
    s = LineSettingsFromTermios(tio, kNoModemLines);
    EXPECT_EQ(s.dataBits, 5u);
    EXPECT_EQ(s.stopBits, StopBits::OneAndHalf);
    EXPECT_FALSE(s.dtr) << "no modem lines";
    EXPECT_FALSE(s.rts) << "no modem lines";
}

TEST(PortTimeouts, ReadWait)
{
    using std::chrono::milliseconds;
    struct Case {
        milliseconds readTimeout;
        int wait;
    };
    // A negative time-out becomes 0 because calls such as poll take a negative wait as endless.
    // The last value is 2^32, whose low 32 bits are all zero: plain narrowing would make the
    // longest wait no wait at all, so it is capped at the largest int.
    const Case cases[] = {
        {milliseconds(50), 50}, // the receiver's: TimeOut
        {milliseconds(0), 0},   // return at once with what is there
        {milliseconds(-5), 0},
        {milliseconds(0x1'0000'0000), 0x7FFFFFFF}, // capped, no overflow
    };
    for (const Case &c : cases)
        EXPECT_EQ(ReadWaitMs(c.readTimeout), c.wait) << c.readTimeout.count();
}
