// SPDX-License-Identifier: MIT
// Opening, configuring, testing and closing the receiver's port: on real pseudo-terminals for
// the kernel's own settings and the time-out, on scripted ports for the modem lines and for
// failures, which a pty cannot show.
#include "tests/receiver/serial/serial_fixture.h"

#include "platform/serial/pty.h"
#include "platform/serial/tty_port.h"
#include "receiver/serial/serial_link.h"

#include <chrono>
#include <cstring>

using namespace pembrix;
using serialtest::MapPort;
using Clock = std::chrono::steady_clock;
using Log = std::vector<std::string>;

namespace {

// Checks how a receiver port is opened, tested for a receiver and closed, by comparing what the
// device end shows before, during and after. The pty tests map a COM name to the peer path and
// read the kernel's settings back from the master; the scripted tests compare the port's log of
// control calls. A link gets its port name, goes through OpenSerialPort and is then handed to
// CloseSerialPort, even after a failed open, because the close undoes whatever the open had
// reached. A test that maps a COM name creates its TempConfigDir first, so the mapping lands in a
// store of its own.
std::unique_ptr<SerialLink> NewLink(const char *portName)
{
    auto link = std::make_unique<SerialLink>();
    // Copies at most one byte less than the array holds. A longer name is cut there, and the
    // array's last byte keeps the value the new SerialLink gave it, which must be zero for the
    // name to end.
    std::strncpy(link->portName, portName, sizeof link->portName - 1);
    return link;
}

// Asks through the master side, which on Linux reports the peer's settings, so a test can look at
// the line while the link holds it and again after the close.
termios KernelTerminal(const platform::PtyMaster &master)
{
    termios tio{};
    EXPECT_EQ(tcgetattr(master.fd(), &tio), 0);
    return tio;
}

} // namespace

TEST(ReceiverLine, IsTheReceiversByteFormat)
{
    const platform::LineSettings dcb = ReceiverDcb();
    EXPECT_FALSE(dcb.terminal.has_value()) << "a line built from scratch";
    EXPECT_TRUE(dcb.dtr);
    EXPECT_TRUE(dcb.rts);
    termios tio{};
    ASSERT_TRUE(platform::TermiosFromLineSettings(dcb, &tio));
    EXPECT_EQ(cfgetospeed(&tio), B1200);
    EXPECT_EQ(cfgetispeed(&tio), B1200);
    // The mask also holds the bits that must be clear, so equality means 8 data bits and odd
    // parity, with one stop bit, no mark or space parity and no hardware flow control.
    EXPECT_EQ(tio.c_cflag & (CSIZE | PARENB | PARODD | CMSPAR | CSTOPB | CRTSCTS),
              static_cast<tcflag_t>(CS8 | PARENB | PARODD));
    EXPECT_EQ(tio.c_iflag & (INPCK | IXON | IXOFF), 0u) << "no parity check, no flow control";
    EXPECT_EQ(tio.c_lflag & (ICANON | ECHO | ISIG), 0u);

    EXPECT_EQ(platform::ReadWaitMs(ReceiverTimeouts(50)), 50);
}

TEST(SerialLinkOnPty, OpenConfiguresTheKernelsLineAndCloseRestoresIt)
{
    irrtest::TempConfigDir config;
    platform::PtyMaster master;
    ASSERT_TRUE(master.IsOpen());
    MapPort("COM1", master.peerPath());
    const termios before = KernelTerminal(master);

    auto link = NewLink("COM1");
    ASSERT_TRUE(OpenSerialPort(*link, 120, OpenTerminalDevice));
    const termios open = KernelTerminal(master);
    EXPECT_EQ(cfgetospeed(&open), B1200);
    EXPECT_EQ(cfgetispeed(&open), B1200);
    EXPECT_EQ(open.c_cflag & CSIZE, static_cast<tcflag_t>(CS8));
    // The pty driver clears PARENB on every pty (it carries no parity bit); the odd sense stays.
    EXPECT_EQ(open.c_cflag & PARODD, static_cast<tcflag_t>(PARODD));
    EXPECT_EQ(open.c_cflag & CSTOPB, 0u);
    EXPECT_EQ(open.c_lflag & (ICANON | ECHO | ISIG | IEXTEN), 0u) << "raw input";
    EXPECT_EQ(open.c_iflag & (ICRNL | INLCR | IGNCR | ISTRIP | IXON | INPCK), 0u) << "raw input";
    EXPECT_EQ(open.c_oflag & OPOST, 0u);

    // The read time-out is TimeOut, not the default.
    uint8_t byte = 0;
    // Starts at 99 so that the zero below proves Read wrote the count. A read that times out
    // succeeds with no bytes; it does not fail.
    uint32_t got = 99;
    auto start = Clock::now();
    EXPECT_TRUE(link->portHandle->Read(&byte, 1, &got));
    EXPECT_EQ(got, 0u);
    EXPECT_GE(std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - start).count(),
              119);

    // A second open of the same port fails while the first holds it.
    auto second = NewLink("COM1");
    EXPECT_FALSE(OpenSerialPort(*second, 50, OpenTerminalDevice));
    // The refused link is closed while the first still holds the line, before the restored
    // settings are compared.
    CloseSerialPort(std::move(second));

    CloseSerialPort(std::move(link));
    const termios after = KernelTerminal(master);
    EXPECT_EQ(after.c_cflag, before.c_cflag);
    EXPECT_EQ(after.c_iflag, before.c_iflag);
    EXPECT_EQ(after.c_oflag, before.c_oflag);
    EXPECT_EQ(after.c_lflag, before.c_lflag);
    EXPECT_EQ(std::memcmp(after.c_cc, before.c_cc, sizeof after.c_cc), 0);
    EXPECT_EQ(cfgetospeed(&after), cfgetospeed(&before));
    EXPECT_NE(platform::TtyPort::OpenExclusive(master.peerPath()), nullptr) << "still held";
}

TEST(SerialLinkOnPty, PresenceTestFailsWithoutModemLines)
{
    // A pty has no DTR to drive and no DSR to read: it never answers as a receiver. With
    // DeviceAutoDetect Off (the default) no presence test is made and a pty works as the port.
    irrtest::TempConfigDir config;
    platform::PtyMaster master;
    MapPort("COM4", master.peerPath());
    auto link = NewLink("COM4");
    // Asserted first, so that the false below comes from the presence test and not from a port
    // that never opened.
    ASSERT_TRUE(OpenSerialPort(*link, 50, OpenTerminalDevice));
    EXPECT_FALSE(TestReceiverPresent(*link));
    CloseSerialPort(std::move(link));
}

TEST(SerialLinkScripted, OpenRaisesDtrAndRtsAndCloseLowersThemAndPutsTheRestBack)
{
    irrtest::TempConfigDir config;
    serialtest::TestDevices devices;
    MapPort("COM2", "scripted:port");
    platform::ScriptedPort &port = devices.Scripted("port");
    port.PresetLines(true, true); // left raised by whoever used the port before
    // 20 ms differs from the 75 ms of the open, so the check after the close can tell a restored
    // time-out from one left behind.
    ASSERT_TRUE(port.SetReadTimeout(std::chrono::milliseconds(20)));

    auto link = NewLink("COM2");
    ASSERT_TRUE(OpenSerialPort(*link, 75, devices.Factory()));
    EXPECT_TRUE(port.dtr());
    EXPECT_TRUE(port.rts());
    EXPECT_EQ(port.lineSettings().speed, 1200u);
    EXPECT_EQ(port.lineSettings().parity, platform::Parity::Odd);
    EXPECT_EQ(port.readTimeout().count(), 75);
    EXPECT_EQ(link->savedDcb.speed, 9600u);
    // The lines were preset high, yet the saved settings have dtr off. After the close both lines
    // are low, not back at their preset.
    EXPECT_FALSE(link->savedDcb.dtr);

    CloseSerialPort(std::move(link));
    EXPECT_FALSE(port.dtr());
    EXPECT_FALSE(port.rts());
    EXPECT_EQ(port.lineSettings().speed, 9600u);
    EXPECT_EQ(port.lineSettings().parity, platform::Parity::None);
    EXPECT_EQ(port.readTimeout().count(), 20);
}

TEST(SerialLinkScripted, AFailedOpenIsUndoneAsFarAsItGot)
{
    using Op = platform::ScriptedPort::Operation;
    struct Case {
        const char *name;
        Op failing;
        bool opened;
        Log duringOpen;
        Log duringClose;
    };
    // The log counts attempts, refused ones included. With "settings refused" the open logs "line"
    // and fails, and the close tries once more, giving "line", "line". Unreadable time-outs do not
    // stop the open, but then the close puts back the line alone, as no earlier time-outs were
    // read.
    const Case cases[] = {
        {"settings unreadable", Op::GetLineSettings, false, {}, {}},
        {"settings refused", Op::SetLineSettings, false, {"line"}, {"line"}},
        {"time-outs unreadable", Op::GetReadTimeout, true, {"line", "timeouts"}, {"line"}},
        {"time-outs refused",
         Op::SetReadTimeout,
         false,
         {"line", "timeouts"},
         {"line", "timeouts"}},
    };
    for (const Case &c : cases) {
        irrtest::TempConfigDir config;
        serialtest::TestDevices devices;
        MapPort("COM1", "scripted:port");
        platform::ScriptedPort &port = devices.Scripted("port");
        port.Fail(c.failing);

        auto link = NewLink("COM1");
        EXPECT_EQ(OpenSerialPort(*link, 50, devices.Factory()), c.opened) << c.name;
        EXPECT_EQ(port.controlLog(), c.duringOpen) << c.name;
        // The link's port only borrows the scripted one, which devices keeps alive, so its log can
        // still be read after this call.
        CloseSerialPort(std::move(link));
        Log all = c.duringOpen;
        all.insert(all.end(), c.duringClose.begin(), c.duringClose.end());
        EXPECT_EQ(port.controlLog(), all) << c.name;
    }
}

TEST(SerialLinkScripted, PresenceTestPulsesDtrThenReadsDsr)
{
    using Op = platform::ScriptedPort::Operation;
    struct Case {
        const char *name;
        bool attached;
        std::optional<Op> failing;
        bool present;
        Log log;
    };
    // DTR is dropped, raised and then DSR is read. A failure to drive DTR ends the test at once,
    // so "DTR-" is the whole log and DSR is never asked for.
    const Case cases[] = {
        {"receiver answers", true, {}, true, {"DTR-", "DTR+", "DSR?"}},
        {"nothing attached", false, {}, false, {"DTR-", "DTR+", "DSR?"}},
        {"DTR cannot be driven", true, Op::SetModemLine, false, {"DTR-"}},
        {"status unreadable", true, Op::GetModemStatus, false, {"DTR-", "DTR+", "DSR?"}},
    };
    for (const Case &c : cases) {
        platform::ScriptedPort port;
        port.PresetLines(true, true);
        port.AttachReceiver(c.attached);
        if (c.failing)
            port.Fail(*c.failing);
        SerialLink link;
        // The port is put in directly, without an open, so the log holds the presence test's own
        // calls and nothing else.
        link.portHandle = std::make_unique<serialtest::BorrowedPort>(port);
        EXPECT_EQ(TestReceiverPresent(link), c.present) << c.name;
        EXPECT_EQ(port.controlLog(), c.log) << c.name;
    }
}

TEST(SerialLinkScripted, NoneNamesNoPortWhateverTheStoreSays)
{
    irrtest::TempConfigDir config;
    serialtest::TestDevices devices;
    MapPort("None", "scripted:port");
    auto link = NewLink("None");
    EXPECT_FALSE(OpenSerialPort(*link, 50, devices.Factory()));
    // The store maps "None" to a device that would open, so an empty list shows the name was
    // refused before the factory was asked.
    EXPECT_TRUE(devices.opened().empty());
    CloseSerialPort(std::move(link));

    std::string path;
    EXPECT_FALSE(PortDevicePath("None", &path));
    EXPECT_FALSE(PortDevicePath("COM10", &path));
    EXPECT_FALSE(PortDevicePath("", &path));
}
