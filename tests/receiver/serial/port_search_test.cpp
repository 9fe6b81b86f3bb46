// SPDX-License-Identifier: MIT
// The search for the receiver's port through a settings store of the test's own: the order of
// the list, DeviceAutoDetect, "None", the ten-entry limit and the status an empty list leaves.
// Ports with and without a receiver are scripted (a pty has no DSR); exclusive opens and
// missing devices are real.
#include "tests/receiver/serial/serial_fixture.h"

#include "platform/core/event.h"
#include "platform/platform.h"
#include "platform/serial/pty.h"
#include "platform/serial/tty_port.h"
#include "receiver/serial/port_search.h"

#include <chrono>

using namespace pembrix;
using serialtest::MapPort;
using serialtest::SetGlobal;
using Paths = std::vector<std::string>;

namespace {

class PortSearchTest : public ::testing::Test {
protected:
    PortSearchTest()
    {
        search_.openDevice = devices_.Factory();
        // A path that names no device, for a port that cannot be opened.
        missing_ = config_.path() + "/no-such-device";
        devices_.Scripted("receiver").AttachReceiver(true);
    }

    // Runs a search after closing what an earlier one found; the port found last is closed at
    // the end of the test.
    bool Find()
    {
        CloseSerialPort(std::move(found_.link));
        found_ = {};
        return FindReceiverPort(search_, &found_);
    }

    ~PortSearchTest() override { CloseSerialPort(std::move(found_.link)); }

    irrtest::TempConfigDir config_;
    serialtest::TestDevices devices_;
    PortSearch search_;
    FoundPort found_;
    std::string missing_;
};

TEST_F(PortSearchTest, WithAutoDetectAPortWithoutReceiverIsClosedAndTheNextTried)
{
    SetGlobal("DeviceAutoDetect", "On");
    SetGlobal("TimeOut", "70");
    SetGlobal("PortSearchOrder", "COM2, COM1");
    MapPort("COM2", "scripted:silent");
    MapPort("COM1", "scripted:receiver");

    ASSERT_TRUE(Find());
    EXPECT_EQ(devices_.opened(), (Paths{"scripted:silent", "scripted:receiver"}));
    EXPECT_EQ(search_.OpenStatus, OPEN_OK);
    EXPECT_EQ(search_.DeviceAutoDetect, 1);
    EXPECT_EQ(search_.TimeOut, 70);
    ASSERT_NE(found_.link, nullptr);
    EXPECT_STREQ(found_.link->portName, "COM1");
    EXPECT_EQ(found_.link->timeouts.count(), 70);
    ASSERT_NE(found_.ReaderDoneEvent, nullptr);
    EXPECT_FALSE(found_.ReaderDoneEvent->IsSet());
    EXPECT_TRUE(devices_.Scripted("receiver").dtr());

    // COM2 was opened, tested, restored and closed: its lines are low, its line is back.
    const platform::ScriptedPort &silent = devices_.Scripted("silent");
    EXPECT_EQ(silent.controlLog(),
              (Paths{"line", "timeouts", "DTR-", "DTR+", "DSR?", "line", "timeouts"}));
    EXPECT_FALSE(silent.dtr());
    EXPECT_FALSE(silent.rts());
    EXPECT_EQ(silent.lineSettings().speed, 9600u);
}

TEST_F(PortSearchTest, WhenEveryPortFailsTheLastOutcomeStands)
{
    struct Case {
        const char *com2;
        const char *com1;
        int32_t status;
    };
    platform::PtyMaster pty;
    const Case cases[] = {
        {"scripted:silent", "missing", OPEN_PORTFAILED},
        {"missing", "scripted:silent", OPEN_NORECEIVER},
        {"missing", "pty", OPEN_NORECEIVER}, // a pty never answers the presence test
    };
    SetGlobal("DeviceAutoDetect", "On");
    SetGlobal("PortSearchOrder", "COM2,COM1");
    for (const Case &c : cases) {
        auto device = [&](const std::string &name) {
            return name == "missing" ? missing_ : name == "pty" ? pty.peerPath() : name;
        };
        MapPort("COM2", device(c.com2));
        MapPort("COM1", device(c.com1));
        EXPECT_FALSE(Find()) << c.com2 << " " << c.com1;
        EXPECT_EQ(search_.OpenStatus, c.status) << c.com2 << " " << c.com1;
        EXPECT_EQ(found_.link, nullptr);
    }
    // Nothing was left open: the pty opens for this process alone again.
    EXPECT_NE(platform::TtyPort::OpenExclusive(pty.peerPath()), nullptr);
}

TEST_F(PortSearchTest, WithoutAutoDetectOnlyTheFirstPortIsTriedAndNotTested)
{
    MapPort("COM2", "scripted:silent");
    MapPort("COM1", "scripted:receiver");
    SetGlobal("PortSearchOrder", "COM2,COM1");

    ASSERT_TRUE(Find()) << "DeviceAutoDetect is Off by default";
    EXPECT_EQ(search_.DeviceAutoDetect, 0);
    EXPECT_EQ(devices_.opened(), (Paths{"scripted:silent"}));
    EXPECT_EQ(devices_.Scripted("silent").controlLog(), (Paths{"line", "timeouts"}));
    EXPECT_STREQ(found_.link->portName, "COM2");
    CloseSerialPort(std::move(found_.link));

    MapPort("COM2", missing_);
    EXPECT_FALSE(Find());
    EXPECT_EQ(search_.OpenStatus, OPEN_PORTFAILED);
    EXPECT_EQ(devices_.opened(), (Paths{"scripted:silent", missing_}));
}

TEST_F(PortSearchTest, APseudoTerminalServesWithoutAutoDetect)
{
    platform::PtyMaster pty;
    MapPort("COM1", pty.peerPath());
    ASSERT_TRUE(Find());
    EXPECT_EQ(search_.OpenStatus, OPEN_OK);
}

TEST_F(PortSearchTest, SecondSearchForAHeldPortFailsWithPortFailed)
{
    platform::PtyMaster pty;
    MapPort("COM1", pty.peerPath());
    ASSERT_TRUE(Find());

    PortSearch other;
    FoundPort second;
    EXPECT_FALSE(FindReceiverPort(other, &second));
    EXPECT_EQ(other.OpenStatus, OPEN_PORTFAILED);

    CloseSerialPort(std::move(found_.link));
    EXPECT_TRUE(FindReceiverPort(other, &second));
    EXPECT_EQ(other.OpenStatus, OPEN_OK);
    CloseSerialPort(std::move(second.link));
}

TEST_F(PortSearchTest, NoneCountsAsAPortThatCannotBeOpened)
{
    SetGlobal("DeviceAutoDetect", "On");
    MapPort("COM1", "scripted:receiver");
    SetGlobal("PortSearchOrder", "None");
    EXPECT_FALSE(Find());
    EXPECT_EQ(search_.OpenStatus, OPEN_PORTFAILED);
    EXPECT_TRUE(devices_.opened().empty());

    SetGlobal("PortSearchOrder", "None,COM1");
    ASSERT_TRUE(Find());
    EXPECT_EQ(devices_.opened(), (Paths{"scripted:receiver"}));
}

TEST_F(PortSearchTest, OnlyTheFirstTenEntriesAreTried)
{
    // A value holds at most 31 characters, so a list that long needs empty entries, which
    // stand for the default COM1: COM2, eight times COM1, COM3 | COM4, COM5.
    SetGlobal("DeviceAutoDetect", "On");
    for (int i = 1; i <= 5; ++i)
        MapPort("COM" + std::to_string(i), missing_ + std::to_string(i));
    SetGlobal("PortSearchOrder", "COM2,,,,,,,,,COM3,COM4,COM5");
    EXPECT_FALSE(Find());
    Paths expected{missing_ + "2"};
    expected.insert(expected.end(), 8, missing_ + "1");
    expected.push_back(missing_ + "3");
    EXPECT_EQ(devices_.opened(), expected);
    EXPECT_EQ(search_.OpenStatus, OPEN_PORTFAILED);
}

TEST_F(PortSearchTest, AnEmptyListTriesNothingAndKeepsTheEarlierStatus)
{
    SetGlobal("DeviceAutoDetect", "On");
    SetGlobal("PortSearchOrder", "");
    EXPECT_FALSE(Find());
    EXPECT_EQ(search_.OpenStatus, OPEN_OK) << "no port was ever tried";

    SetGlobal("PortSearchOrder", "COM1");
    MapPort("COM1", "scripted:silent");
    EXPECT_FALSE(Find());
    EXPECT_EQ(search_.OpenStatus, OPEN_NORECEIVER);

    SetGlobal("PortSearchOrder", " ");
    EXPECT_FALSE(Find());
    EXPECT_EQ(search_.OpenStatus, OPEN_NORECEIVER);
    EXPECT_EQ(devices_.opened(), (Paths{"scripted:silent"}));
}

// What a person is told of each port that was not taken, and that a search which fails again
// the same way (a receiver whose port is gone retries often) is not warned about again.
TEST_F(PortSearchTest, EachPortNotTakenKeepsItsCauseAndIsWarnedOfOnce)
{
    platform::PtyMaster pty;
    auto held = platform::TtyPort::OpenExclusive(pty.peerPath());
    ASSERT_NE(held, nullptr);
    devices_.Scripted("stubborn").Fail(platform::ScriptedPort::Operation::SetLineSettings);
    SetGlobal("DeviceAutoDetect", "On");
    SetGlobal("PortSearchOrder", "None,COM2,COM3,COM4,COM1");
    MapPort("COM2", missing_);
    MapPort("COM3", pty.peerPath());
    MapPort("COM4", "scripted:stubborn");
    MapPort("COM1", "scripted:silent");

    std::vector<std::string> warned;
    irr_set_log_handler(
        [](int, const char *category, const char *text, void *user) {
            static_cast<std::vector<std::string> *>(user)->push_back(std::string(category) + ": " +
                                                                     text);
        },
        IRR_LOG_WARNING, &warned);
    EXPECT_EQ(Find(), 0);
    std::vector<std::string> told;
    for (const PortAttempt &attempt : search_.failedAttempts)
        told.push_back(DescribePortAttempt(attempt));
    const std::vector<std::string> want = {
        "None: names no device",
        "COM2 (" + missing_ + "): No such file or directory",
        "COM3 (" + pty.peerPath() + "): Device or resource busy",
        "COM4 (scripted:stubborn): cannot be set up as the receiver's line",
        "COM1 (scripted:silent): no receiver answered (DeviceAutoDetect is On)",
    };
    EXPECT_EQ(told, want);
    ASSERT_EQ(warned.size(), want.size());
    EXPECT_EQ(warned[1], "serial: " + want[1]);

    warned.clear();
    EXPECT_EQ(Find(), 0);
    EXPECT_EQ(search_.failedAttempts.size(), want.size());
    EXPECT_TRUE(warned.empty()) << warned.front();

    held.reset(); // COM3 opens now, and answers as a pty does: no receiver
    EXPECT_EQ(Find(), 0);
    EXPECT_EQ(warned,
              (std::vector<std::string>{"serial: COM3 (" + pty.peerPath() +
                                        "): no receiver answered (DeviceAutoDetect is On)"}));
    irr_set_log_handler(nullptr, 0, nullptr);
}

} // namespace
