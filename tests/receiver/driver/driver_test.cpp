// SPDX-License-Identifier: MIT
// The driver's client table and open count, in one process: which opens start the receiver,
// which closes stop it, and what every other export answers.
#include "pembrix/pembrix.h"
#include "platform/messaging/window_messages.h"
#include "platform/registry/registry.h"
#include "platform/serial/pty.h"
#include "platform/serial/tty_port.h"
#include "platform/shared/shared_section.h"
#include "receiver/driver/driver.h"
#include "receiver/driver/shared_data.h"
#include "receiver/settings/settings.h"
#include "tests/support/child_process.h"
#include "tests/support/temp_config_dir.h"

#include <gtest/gtest.h>

#include <cstring>
#include <thread>
#include <vector>

namespace {

using pembrix::Driver;

// Fixture giving each test its own runtime directory, configuration, shared section and
// pseudo-terminal, with a Driver built on them in this process. The order of the members matters:
// they are built from top to bottom, so the directories exist before the section is attached, and
// driver_, declared last, is destroyed first, while the section, the line and the counters its
// port opener uses still exist.
class DriverTest : public ::testing::Test {
protected:
    // The body runs after all members are built, driver_ included, so the setting is in place for
    // a test's first open but not yet while the Driver is constructed.
    DriverTest()
    {
        // Pointer events go to the recorder, never to this machine's real pointer.
        platform::RegKey root = platform::RegKey::Root(platform::RegRoot::LocalMachine);
        platform::RegKey key;
        std::string path = std::string(pembrix::DriverKey) + "\\Platform";
        EXPECT_EQ(platform::CreateRegKey(root, path, &key), platform::RegStatus::Ok);
        EXPECT_EQ(platform::SetRegString(key, "PointerBackend", "recorder"),
                  platform::RegStatus::Ok);
    }

    pembrix::PembrixShared &shared() { return *shared_; }

    // A real client window: the driver gives back the slots of windows that are no longer live.
    uint32_t NewWindow()
    {
        uint32_t window = platform::CreateMessageWindow("driver-test", "client", ClientProc);
        // A handle of 0 would make OpenDriver answer WMD_ERR_INVALID, so a failed creation is
        // reported here, where it happened.
        EXPECT_NE(window, 0u);
        return window;
    }

    // Leaves every message to the default handling: these tests read the table and the count, not
    // what the windows receive.
    static int32_t ClientProc(uint32_t window, uint32_t message, uint32_t wParam, int32_t lParam,
                              void *)
    {
        return platform::DefaultWindowProcedure(window, message, wParam, lParam);
    }
    // count() and slot() are plain atomic loads that do not take the section's lock; the tests
    // call them between opens and closes made on their own thread.
    int32_t count() { return shared_->OpenCount.load(); }
    uint32_t slot(int i) { return shared_->ClientTable[i].load(); }

    irrtest::ScopedRuntimeDir runtime_;
    irrtest::TempConfigDir config_;
    platform::SharedData<pembrix::PembrixShared> shared_ =
        platform::SharedData<pembrix::PembrixShared>::Attach("driver-test");
    platform::PtyMaster line_;
    // Looked at anew on each start, so a test can make one open fail and let the next succeed on
    // the same Driver.
    bool portWorks_ = true;
    int starts_ = 0;            // how often the receiver opened its port
    std::thread::id startedOn_; // the thread of the last start
    Driver driver_{
        shared_.get(),
        [this](const pembrix::PortSettings &ps) -> std::unique_ptr<platform::SerialPort> {
            // Counted before the port is tried, so a failed start counts too: one failed and one
            // good open give 2.
            ++starts_;
            startedOn_ = std::this_thread::get_id();
            if (!portWorks_)
                return nullptr;
            // Opens the peer end of line_, so a start gets a real terminal device without any
            // serial hardware.
            return platform::TtyPort::OpenRaw(line_.peerPath(), static_cast<uint32_t>(ps.TimeOut));
        }};
};

TEST_F(DriverTest, NullWindowIsInvalidAndChangesNothing)
{
    // Zero is also what a free slot holds, so as a window it could not be told from an empty
    // entry.
    EXPECT_EQ(driver_.OpenDriver(0), WMD_ERR_INVALID);
    EXPECT_EQ(driver_.CloseDriver(0), WMD_ERR_INVALID);
    EXPECT_EQ(count(), 0);
    EXPECT_EQ(starts_, 0);
}

TEST_F(DriverTest, FirstOpenStartsTheReceiverAndLaterOpensOnlyRegister)
{
    // Thirty windows fill the table exactly, in order: the first lands in slot 0 and the last in
    // slot 29, with a single start for all of them.
    std::vector<uint32_t> windows;
    for (int i = 0; i < 30; ++i)
        windows.push_back(NewWindow());
    for (uint32_t w : windows)
        ASSERT_EQ(driver_.OpenDriver(w), WMD_OK) << "window " << w;
    EXPECT_EQ(starts_, 1);
    EXPECT_EQ(count(), 30);
    EXPECT_EQ(slot(0), windows[0]);
    EXPECT_EQ(slot(29), windows[29]);
    EXPECT_TRUE(driver_.receiver().IsRunning());
    EXPECT_EQ(shared().ReceiverOwner.load(), static_cast<int32_t>(getpid()));

    // The 31st window finds no free slot. The count must stay at 30, or the thirty closes below
    // would not bring it to 0 and the receiver would run on.
    EXPECT_EQ(driver_.OpenDriver(NewWindow()), WMD_ERR_TABLE);
    EXPECT_EQ(count(), 30);

    // Twenty-nine closes take the count from 30 to 1, which still keeps the receiver; only the
    // step from 1 to 0 stops it and clears the owner.
    for (int i = 0; i < 29; ++i)
        ASSERT_EQ(driver_.CloseDriver(windows[static_cast<size_t>(i)]), WMD_OK);
    EXPECT_TRUE(driver_.receiver().IsRunning());
    ASSERT_EQ(driver_.CloseDriver(windows[29]), WMD_OK);
    EXPECT_FALSE(driver_.receiver().IsRunning());
    EXPECT_EQ(count(), 0);
    EXPECT_EQ(shared().ReceiverOwner.load(), 0);
}

TEST_F(DriverTest, AFirstOpenStartsTheReceiverOnTheOpeningThread)
{
    // The opening thread may be running a library's constructor, and a start may load
    // libraries (the pointer backend): only that thread can, until the constructor returns.
    const uint32_t w = NewWindow();
    ASSERT_EQ(driver_.OpenDriver(w), WMD_OK);
    // The port opener noted the thread it ran on; a start passed to a helper thread would leave a
    // different id here.
    EXPECT_EQ(startedOn_, std::this_thread::get_id());
    ASSERT_EQ(driver_.CloseDriver(w), WMD_OK);
}

TEST_F(DriverTest, FreedSlotIsTakenByTheNextOpen)
{
    const uint32_t a = NewWindow(), b = NewWindow(), c = NewWindow(), d = NewWindow();
    ASSERT_EQ(driver_.OpenDriver(a), WMD_OK);
    ASSERT_EQ(driver_.OpenDriver(b), WMD_OK);
    ASSERT_EQ(driver_.OpenDriver(c), WMD_OK);
    // Closing b leaves a hole at slot 1 and does not move c down from slot 2. The next open takes
    // the hole rather than slot 3, and the count goes 3, 2, 3.
    ASSERT_EQ(driver_.CloseDriver(b), WMD_OK);
    EXPECT_EQ(slot(1), 0u);
    ASSERT_EQ(driver_.OpenDriver(d), WMD_OK);
    EXPECT_EQ(slot(1), d);
    EXPECT_EQ(count(), 3);
}

TEST_F(DriverTest, WindowOpenedTwiceHoldsTwoSlots)
{
    // Opens are not merged by window: each one takes a slot and adds one to the count, so a window
    // needs as many closes as it made opens.
    const uint32_t w = NewWindow();
    ASSERT_EQ(driver_.OpenDriver(w), WMD_OK);
    ASSERT_EQ(driver_.OpenDriver(w), WMD_OK);
    EXPECT_EQ(slot(0), w);
    EXPECT_EQ(slot(1), w);
    EXPECT_EQ(count(), 2);

    // One close frees only the first matching slot, 0; the entry in slot 1 keeps the receiver
    // running.
    ASSERT_EQ(driver_.CloseDriver(w), WMD_OK);
    EXPECT_EQ(slot(0), 0u);
    EXPECT_EQ(slot(1), w);
    EXPECT_TRUE(driver_.receiver().IsRunning());

    ASSERT_EQ(driver_.CloseDriver(w), WMD_OK);
    EXPECT_FALSE(driver_.receiver().IsRunning());
    // A close too many finds no slot and must not take the count below 0, or the next open would
    // not be seen as the first.
    EXPECT_EQ(driver_.CloseDriver(w), WMD_ERR_TABLE);
    EXPECT_EQ(count(), 0);
}

TEST_F(DriverTest, FailedStartRegistersNothingAndALaterOpenStartsAfresh)
{
    const uint32_t w = NewWindow();
    portWorks_ = false;
    EXPECT_EQ(driver_.OpenDriver(w), WMD_ERR_PORT);
    EXPECT_EQ(slot(0), 0u);
    EXPECT_EQ(count(), 0);
    // The failed open left no entry, so its window has nothing to close and the count stays 0.
    EXPECT_EQ(driver_.CloseDriver(w), WMD_ERR_TABLE);
    EXPECT_EQ(count(), 0);

    portWorks_ = true;
    EXPECT_EQ(driver_.OpenDriver(w), WMD_OK);
    EXPECT_EQ(starts_, 2);
    EXPECT_EQ(count(), 1);
}

TEST(DriverResults, OpenStatusMapsToResult)
{
    EXPECT_EQ(pembrix::OpenResultForStatus(pembrix::OPEN_NORECEIVER), WMD_ERR_NODEVICE);
    EXPECT_EQ(pembrix::OpenResultForStatus(pembrix::OPEN_PORTFAILED), WMD_ERR_PORT);
    EXPECT_EQ(pembrix::OpenResultForStatus(pembrix::OPEN_NOMEMORY), WMD_ERR_INVALID);
    // Even OPEN_OK gives WMD_ERR_INVALID, so this mapping suits failed starts only; a successful
    // open must not take its result from here.
    EXPECT_EQ(pembrix::OpenResultForStatus(pembrix::OPEN_OK), WMD_ERR_INVALID);
}

int32_t StandbyProc(uint32_t window, uint32_t message, uint32_t wParam, int32_t lParam, void *)
{
    return platform::DefaultWindowProcedure(window, message, wParam, lParam);
}

TEST_F(DriverTest, StandbyWindowIsLookedUpOnlyByTheStartingOpen)
{
    uint32_t standby = platform::CreateMessageWindow("IStandby", "Standby", StandbyProc);
    ASSERT_NE(standby, 0u);
    const uint32_t first = NewWindow(), second = NewWindow();
    ASSERT_EQ(driver_.OpenDriver(first), WMD_OK);
    EXPECT_EQ(shared().StandbyWindow.load(), standby);
    // The last close also clears the stored handle, so the next start does not inherit a window
    // that may be gone.
    ASSERT_EQ(driver_.CloseDriver(first), WMD_OK);
    EXPECT_EQ(shared().StandbyWindow.load(), 0u);
    // Destroyed before the second start, so that start finds no standby window and stores 0.
    platform::DestroyMessageWindow(standby);

    ASSERT_EQ(driver_.OpenDriver(first), WMD_OK);
    uint32_t late = platform::CreateMessageWindow("IStandby", "Standby", StandbyProc);
    ASSERT_NE(late, 0u);
    // This open takes the count from 1 to 2 and starts nothing, so the window created meanwhile
    // goes unnoticed.
    ASSERT_EQ(driver_.OpenDriver(second), WMD_OK);
    EXPECT_EQ(shared().StandbyWindow.load(), 0u) << "only the starting open looks it up";
}

TEST(DriverExports, HardwareKeyNeedsRoomForTheTextAndItsZero)
{
    char buffer[8];
    std::memset(buffer, 'x', sizeof buffer);
    // The text has 4 characters and its zero makes 5: a size of 4 is refused with the buffer
    // untouched, a size of 5 just fits.
    EXPECT_EQ(WmdGetDeviceHardwareKey(0, buffer, 4), WMD_ERR_INVALID);
    EXPECT_EQ(buffer[0], 'x');
    EXPECT_EQ(WmdGetDeviceHardwareKey(0, buffer, 5), WMD_OK);
    EXPECT_STREQ(buffer, "NOID");
    // Filled again so that the text left by the previous call cannot pass for this one's answer.
    std::memset(buffer, 'x', sizeof buffer);
    EXPECT_EQ(WmdGetDeviceHardwareKey(1, buffer, sizeof buffer), WMD_OK);
    EXPECT_STREQ(buffer, "NOID");
    std::memset(buffer, 'x', sizeof buffer);
    EXPECT_EQ(WmdGetDeviceHardwareKey(2, buffer, sizeof buffer), WMD_ERR_INVALID);
    // The largest index would be -1 if taken as signed, and would then slip under a check of the
    // upper bound alone.
    EXPECT_EQ(WmdGetDeviceHardwareKey(0xFFFFFFFF, buffer, sizeof buffer), WMD_ERR_INVALID);
    EXPECT_EQ(buffer[0], 'x');
}

TEST(DriverExports, CapabilitiesKnowDeviceZeroAndTheRemoteFlagOnly)
{
    // A marker value: success must replace it whole, not merely add a bit, and the two refused
    // calls further down must leave it as it is.
    uint32_t flags = 0xAAAA;
    EXPECT_EQ(WmdGetDeviceCapabilities(0, WMD_CAP_REMOTE, &flags), WMD_OK);
    EXPECT_EQ(flags, static_cast<uint32_t>(WMD_CAP_REMOTE));
    flags = 0xAAAA;
    EXPECT_EQ(WmdGetDeviceCapabilities(1, WMD_CAP_REMOTE, &flags), WMD_ERR_INVALID);
    EXPECT_EQ(WmdGetDeviceCapabilities(0, 8, &flags), WMD_ERR_INVALID);
    EXPECT_EQ(flags, 0xAAAAu);
}

TEST(DriverExports, VersionDeviceCountAndPlaceholders)
{
    uint32_t version = 0, devices = 0;
    EXPECT_EQ(WmdGetVersion(&version), WMD_OK);
    EXPECT_EQ(version, 1u);
    EXPECT_EQ(WmdGetMaximumDeviceNumber(&devices), WMD_OK);
    EXPECT_EQ(devices, 1u);

    // The markers show that these calls answer WMD_OK without writing their output, so a caller
    // cannot rely on it being set.
    uint32_t registration = 0x5555, result = 0x6666;
    EXPECT_EQ(WmdEnableMsg(42, 1025, 0, 0, &registration), WMD_OK);
    EXPECT_EQ(registration, 0x5555u);
    EXPECT_EQ(WmdDisableMsg(registration), WMD_OK);
    EXPECT_EQ(WmdSendDeviceCommand(0, 0, 0, 7, 9, 0, &result), WMD_OK);
    EXPECT_EQ(result, 0x6666u);
    EXPECT_EQ(WmdAttach(), WMD_OK);
    EXPECT_EQ(WmdDetach(), WMD_OK);
    EXPECT_EQ(WmdEnableDevice(), WMD_OK);
    EXPECT_EQ(WmdDisableDevice(), WMD_OK);
    EXPECT_EQ(WmdGetDeviceAcceleration(), WMD_OK);
    EXPECT_EQ(WmdGetDeviceSpeed(), WMD_OK);
    EXPECT_EQ(WmdSetDeviceSpeed(), WMD_OK);
    EXPECT_EQ(WmdGetDeviceDoubleClick(), WMD_OK);
    EXPECT_EQ(WmdSetDeviceDoubleClick(), WMD_OK);
}

TEST(DriverExports, OrdinalTableBindsEachOrdinalToItsFunction)
{
    // The table is indexed from WMD_ORDINAL_BASE, so an ordinal is turned into an index by
    // subtracting the base.
    auto at = [](int ordinal) { return WmdOrdinalTable[ordinal - WMD_ORDINAL_BASE]; };
    EXPECT_EQ(at(202), reinterpret_cast<WmdProc>(&WmdSendScanCode));
    EXPECT_EQ(at(203), reinterpret_cast<WmdProc>(&WmdGetDeviceHardwareKey));
    EXPECT_EQ(at(204), reinterpret_cast<WmdProc>(&WmdEnableMsg));
    EXPECT_EQ(at(205), reinterpret_cast<WmdProc>(&WmdDisableMsg));
    EXPECT_EQ(at(206), reinterpret_cast<WmdProc>(&WmdGetDeviceCapabilities));
    EXPECT_EQ(at(209), reinterpret_cast<WmdProc>(&WmdGetMaximumDeviceNumber));
    EXPECT_EQ(at(210), reinterpret_cast<WmdProc>(&WmdGetVersion));
    // An ordinal without a function holds a null entry, which keeps the later ones at their
    // places; a binder must test for it before calling.
    EXPECT_EQ(at(211), nullptr);
    EXPECT_EQ(at(212), reinterpret_cast<WmdProc>(&WmdOpenDriver));
    EXPECT_EQ(at(213), reinterpret_cast<WmdProc>(&WmdCloseDriver));
    EXPECT_EQ(at(219), reinterpret_cast<WmdProc>(&WmdSendDeviceCommand));

    // Called through the table as a binder would.
    using GetVersion = int32_t (*)(uint32_t *);
    // The entry has to be cast back to the function's real signature before the call, as calling
    // through the generic WmdProc type would be undefined.
    uint32_t version = 0;
    EXPECT_EQ(reinterpret_cast<GetVersion>(at(210))(&version), WMD_OK);
    EXPECT_EQ(version, 1u);
}

} // namespace
