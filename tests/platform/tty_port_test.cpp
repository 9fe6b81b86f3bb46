// SPDX-License-Identifier: MIT
// Reads from a real pseudo-terminal through the serial-port interface.
#include "platform/serial/pty.h"
#include "platform/serial/tty_port.h"

#include <gtest/gtest.h>

#include <chrono>

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

namespace {

long MsSince(Clock::time_point start)
{
    return static_cast<long>(
        std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - start).count());
}

} // namespace

TEST(TtyPort, ByteWaitingIsReadAtOnce)
{
    platform::PtyMaster master;
    ASSERT_TRUE(master.IsOpen());
    auto port = platform::TtyPort::OpenRaw(master.peerPath(), 5000);
    ASSERT_NE(port, nullptr) << master.peerPath();

    ASSERT_TRUE(master.WriteByte(0xA0)); // top bit set: raw mode must not strip or translate it
    ASSERT_TRUE(master.WriteByte(0x0D));
    uint8_t byte = 0;
    uint32_t got = 0;
    auto start = Clock::now();
    ASSERT_TRUE(port->Read(&byte, 1, &got));
    EXPECT_EQ(got, 1u);
    EXPECT_EQ(byte, 0xA0);
    ASSERT_TRUE(port->Read(&byte, 1, &got));
    EXPECT_EQ(byte, 0x0D);           // no CR-to-LF translation
    EXPECT_LT(MsSince(start), 2500); // far below the 5 s time-out
}

TEST(TtyPort, SilenceGivesAnEmptyReadAfterTheTimeOut)
{
    platform::PtyMaster master;
    ASSERT_TRUE(master.IsOpen());
    auto port = platform::TtyPort::OpenRaw(master.peerPath(), 60);
    ASSERT_NE(port, nullptr);

    uint8_t byte = 0;
    uint32_t got = 99;
    auto start = Clock::now();
    EXPECT_TRUE(port->Read(&byte, 1, &got));
    EXPECT_EQ(got, 0u);
    EXPECT_GE(MsSince(start), 59);
}

TEST(TtyPort, HungUpLineFailsWithoutSpinning)
{
    auto master = std::make_unique<platform::PtyMaster>();
    ASSERT_TRUE(master->IsOpen());
    auto port = platform::TtyPort::OpenRaw(master->peerPath(), 40);
    ASSERT_NE(port, nullptr);
    EXPECT_FALSE(port->IsGone());
    master.reset(); // the other end goes away, as an unplugged adapter does

    uint8_t byte = 0;
    uint32_t got = 99;
    auto start = Clock::now();
    int failures = 0;
    for (int i = 0; i < 3; ++i)
        failures += port->Read(&byte, 1, &got) ? 0 : 1;
    EXPECT_EQ(failures, 3);
    EXPECT_EQ(got, 0u);
    EXPECT_GE(MsSince(start), 3 * 40 - 3); // each failed read still takes its time-out
    EXPECT_TRUE(port->IsGone()) << "only opening the device again can help";
}

TEST(TtyPort, PseudoTerminalHasNoLineErrorCounters)
{
    // A pty keeps no error counters; the scripted port stands in for line errors elsewhere.
    platform::PtyMaster master;
    auto port = platform::TtyPort::OpenRaw(master.peerPath(), 10);
    ASSERT_NE(port, nullptr);
    uint32_t flags = 1;
    EXPECT_FALSE(port->TakeLineErrors(&flags));
    EXPECT_EQ(flags, 0u);
    EXPECT_TRUE(port->PurgeInput());
}

TEST(TtyPort, OpenOfMissingDeviceFails)
{
    EXPECT_EQ(platform::TtyPort::OpenRaw("/dev/does-not-exist-irr", 10), nullptr);
    EXPECT_EQ(errno, ENOENT);
}
