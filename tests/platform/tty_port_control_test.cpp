// SPDX-License-Identifier: MIT
// Opening and configuring a real pseudo-terminal as the receiver's port: exclusive opens (also
// against another process), the kernel's own terminal settings, time-outs and modem lines.
#include "platform/serial/pty.h"
#include "platform/serial/tty_port.h"
#include "tests/support/child_process.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <sys/wait.h>

using namespace platform;
using Clock = std::chrono::steady_clock;

namespace {

// Exit status of the probe process opening `path`: 0 opened, 2 refused as taken.
int ProbeOpen(const std::string &path)
{
    auto child = irrtest::ChildProcess::Start({SERIAL_OPEN_PROBE, path});
    if (!child)
        return -1;
    const int status = child->Wait();
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// The kernel's settings of the pty, read through the master, independent of the port object.
termios KernelTerminal(const PtyMaster &master)
{
    termios tio{};
    EXPECT_EQ(tcgetattr(master.fd(), &tio), 0);
    return tio;
}

LineSettings ReceiverLine()
{
    LineSettings s;
    s.speed = 1200;
    s.dataBits = 8;
    s.parity = Parity::Odd;
    s.dtr = true;
    s.rts = true;
    return s;
}

} // namespace

TEST(TtyPortExclusive, SecondOpenFailsInThisProcessAndAnotherUntilClosed)
{
    PtyMaster master;
    ASSERT_TRUE(master.IsOpen());
    auto port = TtyPort::OpenExclusive(master.peerPath());
    ASSERT_NE(port, nullptr) << master.peerPath();

    errno = 0;
    EXPECT_EQ(TtyPort::OpenExclusive(master.peerPath()), nullptr);
    EXPECT_EQ(errno, EBUSY);
    // Root passes TIOCEXCL; the lock still refuses it, so this holds for every user.
    EXPECT_EQ(ProbeOpen(master.peerPath()), 2);

    port.reset();
    EXPECT_EQ(ProbeOpen(master.peerPath()), 0);
    port = TtyPort::OpenExclusive(master.peerPath());
    EXPECT_NE(port, nullptr) << "the exclusive mark outlived the port";
}

TEST(TtyPortExclusive, MissingDeviceAndNonTerminalFail)
{
    errno = 0;
    EXPECT_EQ(TtyPort::OpenExclusive("/dev/does-not-exist-irr"), nullptr);
    EXPECT_EQ(errno, ENOENT);
    errno = 0;
    EXPECT_EQ(TtyPort::OpenExclusive("/dev/null"), nullptr);
    EXPECT_EQ(errno, ENOTTY);
}

TEST(TtyPortExclusive, LineSettingsReachTheKernelAndComeBack)
{
    PtyMaster master;
    ASSERT_TRUE(master.IsOpen());
    auto port = TtyPort::OpenExclusive(master.peerPath());
    ASSERT_NE(port, nullptr);
    const termios before = KernelTerminal(master);

    LineSettings saved;
    ASSERT_TRUE(port->GetLineSettings(&saved));
    // A pty has no modem lines: the line settings still apply, the controls are skipped.
    ASSERT_TRUE(port->SetLineSettings(ReceiverLine()));
    termios now = KernelTerminal(master);
    EXPECT_EQ(cfgetospeed(&now), B1200);
    EXPECT_EQ(cfgetispeed(&now), B1200);
    EXPECT_EQ(now.c_cflag & CSIZE, static_cast<tcflag_t>(CS8));
    // The pty driver keeps every pty at 8 bits and clears PARENB whatever is asked (a pty
    // carries no parity bit); PARODD, the odd sense, stays. The parity bit itself is checked in
    // the mapping tests and on UARTs.
    EXPECT_EQ(now.c_cflag & PARODD, static_cast<tcflag_t>(PARODD));
    EXPECT_EQ(now.c_cflag & CSTOPB, 0u);
    EXPECT_EQ(now.c_lflag & (ICANON | ECHO | ISIG), 0u);
    EXPECT_EQ(now.c_iflag & (ICRNL | IXON), 0u);

    saved.dtr = false;
    saved.rts = false;
    ASSERT_TRUE(port->SetLineSettings(saved));
    now = KernelTerminal(master);
    EXPECT_EQ(now.c_cflag, before.c_cflag);
    EXPECT_EQ(now.c_iflag, before.c_iflag);
    EXPECT_EQ(now.c_oflag, before.c_oflag);
    EXPECT_EQ(now.c_lflag, before.c_lflag);
    EXPECT_EQ(cfgetospeed(&now), cfgetospeed(&before));
}

TEST(TtyPortExclusive, APtyLeftWithTheReceiverLineTakesItAgain)
{
    // What a holder that was killed leaves behind: its settings, never restored. The pty keeps
    // them without the parity bit; asking for them again must still succeed.
    PtyMaster master;
    {
        auto holder = TtyPort::OpenExclusive(master.peerPath());
        ASSERT_NE(holder, nullptr);
        ASSERT_TRUE(holder->SetLineSettings(ReceiverLine()));
    }
    auto next = TtyPort::OpenExclusive(master.peerPath());
    ASSERT_NE(next, nullptr);
    EXPECT_TRUE(next->SetLineSettings(ReceiverLine())) << std::strerror(errno);
    const termios now = KernelTerminal(master);
    EXPECT_EQ(cfgetospeed(&now), B1200);
}

TEST(TtyPortExclusive, OneKernelReadIsHandedOutInOrderAndAPurgeDropsItsRest)
{
    PtyMaster master;
    auto port = TtyPort::OpenExclusive(master.peerPath());
    ASSERT_NE(port, nullptr);
    ASSERT_TRUE(port->SetLineSettings(ReceiverLine()));
    ASSERT_TRUE(port->SetReadTimeout(std::chrono::milliseconds(200)));
    const uint8_t burst[] = {1, 2, 3, 4, 5, 6};
    ASSERT_TRUE(master.Write(burst, sizeof burst));

    uint8_t byte = 0;
    uint32_t got = 0;
    for (uint8_t expected : {1, 2, 3}) {
        ASSERT_TRUE(port->Read(&byte, 1, &got));
        ASSERT_EQ(got, 1u);
        EXPECT_EQ(byte, expected);
    }
    // What the port read from the kernel but has not handed out is input as well.
    ASSERT_TRUE(port->PurgeInput());
    ASSERT_TRUE(master.WriteByte(9));
    ASSERT_TRUE(port->Read(&byte, 1, &got));
    ASSERT_EQ(got, 1u);
    EXPECT_EQ(byte, 9);
}

TEST(TtyPortExclusive, PseudoTerminalHasNoModemLines)
{
    // What the presence test meets on a pty: neither DTR can be driven nor DSR read.
    PtyMaster master;
    auto port = TtyPort::OpenExclusive(master.peerPath());
    ASSERT_NE(port, nullptr);
    uint32_t status = 99;
    EXPECT_FALSE(port->GetModemStatus(&status));
    EXPECT_EQ(status, 0u);
    EXPECT_FALSE(port->SetModemLine(ModemLine::Dtr, true));
    EXPECT_TRUE(errno == EINVAL || errno == ENOTTY) << errno;
}

TEST(TtyPortExclusive, ReadsHonourTheTimeOuts)
{
    PtyMaster master;
    auto port = TtyPort::OpenExclusive(master.peerPath());
    ASSERT_NE(port, nullptr);
    ASSERT_TRUE(port->SetLineSettings(ReceiverLine()));
    uint8_t byte = 0;
    uint32_t got = 99;

    // Before any time-outs are set a read returns at once.
    EXPECT_TRUE(port->Read(&byte, 1, &got));
    EXPECT_EQ(got, 0u);

    ASSERT_TRUE(port->SetReadTimeout(std::chrono::milliseconds(150)));
    std::chrono::milliseconds read{};
    ASSERT_TRUE(port->GetReadTimeout(&read));
    EXPECT_EQ(read.count(), 150);

    auto start = Clock::now();
    EXPECT_TRUE(port->Read(&byte, 1, &got));
    EXPECT_EQ(got, 0u);
    EXPECT_GE(std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - start).count(),
              149);

    ASSERT_TRUE(master.WriteByte(0xA7));
    EXPECT_TRUE(port->Read(&byte, 1, &got));
    EXPECT_EQ(got, 1u);
    EXPECT_EQ(byte, 0xA7);
}
