// SPDX-License-Identifier: MIT
// The remote control driver driven directly: process attach with its receiver-driver calls,
// what every failing allocation leaves behind, the window messages, and the calls that take a
// device or registration handle.
#include "ravonel/ravonel.h"
#include "remote/remote_driver.h"
#include "tests/remote/fake_remote_host.h"
#include "tests/remote/remote_test_support.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

namespace {

using irrtest::FakeRemoteHost;
using ravonel::RemoteDevice;
using ravonel::RemoteDriver;

// A driver over a fake host, with the worked example as the default keymap.
class RemoteDriverTest : public ::testing::Test {
protected:
    // Written before any driver exists, so a test can still replace this file or add others beside
    // it until the attach loads the keymaps.
    RemoteDriverTest() { dir.Write("ravonel.bin", irrtest::WorkedExample()); }

    // Makes the driver on the first call and returns the same one afterwards. Host fields that
    // steer the attach have to be set before OpenRemoteControl; later changes to host or allocator
    // still reach the driver, which the tests use to make a single call fail.
    RemoteDriver &Driver()
    {
        if (!driver)
            driver = std::make_unique<RemoteDriver>(host, dir.path(), allocator);
        return *driver;
    }
    // Attached with one device (index 0); its handle.
    uint32_t AttachOne()
    {
        // EXPECT, not ASSERT: gtest's ASSERT macros return without a value and so do not compile
        // in a function that returns one.
        EXPECT_EQ(Driver().OpenRemoteControl(), RCTL_OK);
        return First().handle;
    }
    // Next returns the element at the position and moves the position on, or returns null at the
    // end. The result is dereferenced here, so call this only after an attach that created a
    // device.
    RemoteDevice &First()
    {
        ravonel::Position position = Driver().deviceList().First();
        return *static_cast<RemoteDevice *>(ravonel::PtrList::Next(position));
    }

    // Members are destroyed in reverse order, so the driver goes first, while the directory, host
    // and allocator it was given still exist. Keep driver last.
    irrtest::TempDir dir;
    FakeRemoteHost host;
    irrtest::CountingAllocator allocator;
    std::unique_ptr<RemoteDriver> driver;
};

// One row of the attach table. The set-up is a plain function pointer, so its lambda cannot
// capture anything.
struct AttachCase {
    const char *what;
    void (*setUp)(FakeRemoteHost &);
    // Differs from openResult only when the receiver driver does not open: the attach then answers
    // RCTL_ERR_OPENDRIVER, while the later open tells a missing port from a missing receiver.
    int32_t attachResult;
    int32_t openResult; // what _DrvRCTLOpen answers afterwards
    std::vector<std::string> calls;
    std::vector<std::string> debugTexts;
};

TEST_F(RemoteDriverTest, AttachOpensProbesAndReportsEachFailure)
{
    // The calls of an attach that gets as far as probing. Capability queries are counted by the
    // host but not listed here. A bad version adds CloseDriver, while finding no device does not:
    // the receiver driver then stays open.
    const std::vector<std::string> all = {"CreateWindow", "EnableMsg 1025", "OpenDriver",
                                          "GetVersion", "GetMaximumDeviceNumber"};
    // clang-format off
    const AttachCase cases[] = {
        {"one device", [](FakeRemoteHost &) {}, RCTL_OK, RCTL_OK, all,
         {"device 0: keymap " + dir.path() + "ravonel.bin"}},
        {"no window", [](FakeRemoteHost &h) { h.window = 0; }, RCTL_ERR_WINDOW, RCTL_ERR_WINDOW,
         {"CreateWindow"}, {}},
        {"no free slot", [](FakeRemoteHost &h) { h.slot = RCTL_ERR_NOSLOT; }, RCTL_ERR_WINDOW,
         RCTL_ERR_WINDOW, {"CreateWindow", "EnableMsg 1025"}, {}},
        {"no port", [](FakeRemoteHost &h) { h.openResult = WMD_ERR_PORT; },
         RCTL_ERR_OPENDRIVER, RCTL_ERR_NOPORT, {"CreateWindow", "EnableMsg 1025", "OpenDriver"},
         {"Cannot open low levelDriver"}},
        {"no receiver", [](FakeRemoteHost &h) { h.openResult = WMD_ERR_NODEVICE; },
         RCTL_ERR_OPENDRIVER, RCTL_ERR_NODEVICE,
         {"CreateWindow", "EnableMsg 1025", "OpenDriver"}, {"Cannot open low levelDriver"}},
        {"version 0", [](FakeRemoteHost &h) { h.version = 0; }, RCTL_ERR_VERSION,
         RCTL_ERR_VERSION,
         {"CreateWindow", "EnableMsg 1025", "OpenDriver", "GetVersion", "CloseDriver"},
         {"Incorrect driver version"}},
        {"version call fails", [](FakeRemoteHost &h) { h.versionResult = WMD_ERR_INVALID; },
         RCTL_ERR_VERSION, RCTL_ERR_VERSION,
         {"CreateWindow", "EnableMsg 1025", "OpenDriver", "GetVersion", "CloseDriver"},
         {"Incorrect driver version"}},
        {"no device index", [](FakeRemoteHost &h) { h.maxDevices = 0; }, RCTL_ERR_NODEVICE,
         RCTL_ERR_NODEVICE, all, {}},
        {"count query fails", [](FakeRemoteHost &h) { h.maxResult = WMD_ERR_INVALID; },
         RCTL_ERR_NODEVICE, RCTL_ERR_NODEVICE, all, {}},
        {"not a remote", [](FakeRemoteHost &h) { h.otherDevices.flags = 0; },
         RCTL_ERR_NODEVICE, RCTL_ERR_NODEVICE, all, {}},
        {"capability query fails",
         [](FakeRemoteHost &h) { h.otherDevices.capabilityResult = WMD_ERR_INVALID; },
         RCTL_ERR_NODEVICE, RCTL_ERR_NODEVICE, all, {}},
    };
    // clang-format on
    for (const AttachCase &c : cases) {
        // A new host for each row, because calls and debugTexts accumulate and a changed field
        // would carry over into the next row.
        FakeRemoteHost fresh;
        c.setUp(fresh);
        RemoteDriver d(fresh, dir.path());
        EXPECT_EQ(d.OpenRemoteControl(), c.attachResult) << c.what;
        EXPECT_EQ(d.attachResult(), c.attachResult) << c.what;
        // Open runs before the call list is compared, so the comparison also shows that it repeats
        // the attach's answer without calling the host again.
        EXPECT_EQ(d.Open(), c.openResult) << c.what;
        EXPECT_EQ(fresh.calls, c.calls) << c.what;
        EXPECT_EQ(fresh.debugTexts, c.debugTexts) << c.what;
        EXPECT_EQ(d.deviceCount(), c.attachResult == RCTL_OK ? 1 : 0) << c.what;
    }
}

TEST_F(RemoteDriverTest, DiscoveryProbesEachIndexBelowTheCountAndSkipsWhatFails)
{
    // Five indexes, 0 to 4. Index 0 has no entry of its own and answers with the host's defaults,
    // which describe a remote.
    host.maxDevices = 5;
    host.devices[1].flags = 0;                          // not a remote
    host.devices[2].capabilityResult = WMD_ERR_INVALID; // query fails
    host.devices[3].key = "NOFILE";                     // falls back to ravonel.bin
    host.devices[4].key = "BROKEN";                     // its own file does not load
    // The fallback to ravonel.bin is for a key without a file. This file exists but is too short
    // to load, so index 4 gets no device at all.
    dir.Write("BROKEN.bin", {1, 2, 3});
    ASSERT_EQ(Driver().OpenRemoteControl(), RCTL_OK);
    // All five are queried: a failure at 1 or 2 skips that index and does not end the loop.
    EXPECT_EQ(host.capabilityQueries, 5u);
    EXPECT_EQ(Driver().deviceCount(), 2);
    std::vector<uint16_t> indexes;
    ravonel::Position position = Driver().deviceList().First();
    // Next returns null after the last element, which ends the loop. The list keeps creation
    // order, so 0 comes before 3.
    while (auto *d = static_cast<RemoteDevice *>(ravonel::PtrList::Next(position)))
        indexes.push_back(d->index);
    EXPECT_EQ(indexes, (std::vector<uint16_t>{0, 3}));
    // The slot names the device created last.
    EXPECT_EQ(host.slotDevices[host.slot], Driver().FindDeviceByIndex(3)->handle);
}

TEST_F(RemoteDriverTest, DiscoveryStopsAtTheLastSixteenBitIndex)
{
    // Device indexes are 16 bits wide. A 16-bit counter compared with this count would wrap from
    // 0xFFFF to 0 and never finish, so probing has to end by itself after 0x10000 queries, indexes
    // 0 to 0xFFFF.
    host.maxDevices = 0xFFFFFFFF;
    host.otherDevices.flags = 0;
    EXPECT_EQ(Driver().OpenRemoteControl(), RCTL_ERR_NODEVICE);
    EXPECT_EQ(host.capabilityQueries, 0x10000u);
}

// Every allocation of a device's creation, and of a registration, failing in turn: creation
// and registration fail cleanly, and nothing taken is kept.
TEST_F(RemoteDriverTest, FailingAllocationsLeaveNothingBehind)
{
    // Each pass lets one more allocation succeed: pass 1 fails at once, pass 2 gets one block, and
    // so on until the device can be created. That pass then tries the registrations and leaves the
    // loop.
    for (int failFrom = 1;; ++failFrom) {
        irrtest::CountingAllocator counted;
        counted.failFrom = failFrom;
        {
            // The inner scope destroys the driver before the blocks are counted, so memory it
            // holds until its destructor runs is included.
            RemoteDriver d(host, dir.path(), counted);
            RemoteDevice *device = d.CreateDevice(0);
            EXPECT_EQ(d.deviceList().Count(), device ? 1 : 0);
            if (device) {
                // Record, keymap image, delay tables and list block were all had.
                EXPECT_GE(failFrom, 5);
                // A value no call would be expected to write by chance; finding it again shows
                // that a failed registration does not touch the out parameter.
                uint32_t value = 77;
                const int32_t result =
                    d.EnableDeviceNotif(device->handle, 1, 2, RCTL_NOTIFY_COMMAND, 256, &value);
                EXPECT_EQ(result, RCTL_ERR_NOMEM);
                EXPECT_EQ(value, 77u); // untouched
                // Still out of memory although one allocation has failed already: failFrom makes
                // that attempt and the later ones fail, not a single one.
                EXPECT_EQ(d.EnableNotif(1, 2, RCTL_NOTIFY_DEVICE, &value), RCTL_ERR_NOMEM);
                EXPECT_EQ(value, 77u);
                break;
            }
        }
        const int taken = static_cast<int>(counted.sizes.size());
        EXPECT_EQ(counted.frees, taken) << "failing from allocation " << failFrom;
        // Ends the test if creation never succeeds, since the loop itself has no upper limit.
        ASSERT_LT(failFrom, 20);
    }
}

TEST_F(RemoteDriverTest, ARegistrationNoListCouldHoldIsNotMade)
{
    // A device's registration with no node for it: refused, nothing kept.
    const uint32_t device = AttachOne();
    // Two registrations fill the list's first block, which sets up the failure on the third.
    uint32_t first = 5, second = 6;
    ASSERT_EQ(Driver().EnableDeviceNotif(device, 1, 2, RCTL_NOTIFY_COMMAND, 256, &first), 0);
    ASSERT_EQ(Driver().EnableDeviceNotif(device, 1, 2, RCTL_NOTIFY_COMMAND, 256, &second), 0);
    // The list's block of two is full: the next node needs a block, the record comes first.
    allocator.failFrom = allocator.attempts + 2;
    uint32_t third = 7;
    EXPECT_EQ(Driver().EnableDeviceNotif(device, 1, 2, RCTL_NOTIFY_COMMAND, 256, &third),
              RCTL_ERR_NOMEM);
    EXPECT_EQ(third, 7u);
    uint32_t count = 0;
    // The count stays at the two that were accepted, so the refused registration does not show up
    // in the device's use count.
    EXPECT_EQ(Driver().UseCount(device, 1, &count), 0);
    EXPECT_EQ(count, 2u);

    // A global one: -8, and the handle it left names nothing.
    allocator.failFrom = 0;
    // Zero switched the failures off again, so these two can fill the block of the global list in
    // the same way.
    uint32_t global1 = 1, global2 = 2;
    ASSERT_EQ(Driver().EnableNotif(1, 2, RCTL_NOTIFY_DEVICE, &global1), 0);
    ASSERT_EQ(Driver().EnableNotif(1, 2, RCTL_NOTIFY_DEVICE, &global2), 0);
    allocator.failFrom = allocator.attempts + 2;
    uint32_t global3 = 3;
    EXPECT_EQ(Driver().EnableNotif(1, 2, RCTL_NOTIFY_DEVICE, &global3), RCTL_ERR_REGISTER);
    // Unlike a device registration, a global one has written its handle by the time the list
    // refuses it. A caller must go by the result, not by whether the handle changed.
    EXPECT_NE(global3, 3u);
    EXPECT_EQ(Driver().DisableNotif(global3), RCTL_ERR_BADHANDLE);
    // The failure leaves earlier registrations alone: their handles still work.
    EXPECT_EQ(Driver().DisableNotif(global2), RCTL_OK);
}

TEST_F(RemoteDriverTest, WindowMessagesOutsideTheDriversAreLeftToTheWindow)
{
    const uint32_t device = AttachOne();
    // The return value tells whose message it is and result carries the answer. False leaves the
    // message to the window; true with an error in result means the driver took the message and
    // refused the request.
    int32_t result = 99;
    EXPECT_FALSE(Driver().HandleWindowMessage(1, 0, 0, &result));  // WM_CREATE
    EXPECT_FALSE(Driver().HandleWindowMessage(16, 0, 0, &result)); // WM_CLOSE
    EXPECT_FALSE(Driver().HandleWindowMessage(ravonel::kWmTimer, 3, 0, &result));
    EXPECT_FALSE(Driver().HandleWindowMessage(WM_WMD_ACTIVITY, 0, 0, &result));

    // WM_RCTL_SETMODE: the device comes through the handle table.
    struct {
        // A handle carries a generation above its low 16 bits. For a handle 0x00010001 the second
        // row would send 0x00000001 and the third 0x00020001: same low half, wrong generation,
        // both refused. In 0x70002 the upper 7 is dropped, leaving mode 2.
        uint32_t wParam;
        int32_t lParam;
        int32_t result;
    } const setMode[] = {
        {0, 2, RCTL_ERR_INVALID},
        {device & 0xFFFF, 2, RCTL_ERR_INVALID}, // generation 0: never a handle
        {device + 0x10000, 2, RCTL_ERR_INVALID},
        {device, 3, RCTL_ERR_INVALID}, // no such mode
        {device, 0x70002, RCTL_OK},    // only the low 16 bits are the mode
    };
    for (const auto &c : setMode) {
        ASSERT_TRUE(Driver().HandleWindowMessage(WM_RCTL_SETMODE, c.wParam, c.lParam, &result));
        EXPECT_EQ(result, c.result) << std::hex << c.wParam << " " << c.lParam;
    }
    // Only the last row is accepted, and its mode has to reach both the device record and the
    // receiver.
    EXPECT_EQ(First().mode, 2);
    EXPECT_EQ(host.currentMode, 2);
}

TEST_F(RemoteDriverTest, CloseDisablesClosesDestroysAndFreesTheSlot)
{
    AttachOne();
    host.calls.clear();
    Driver().CloseDriverWindow();
    // Messages are switched off before anything is torn down, and the slot is released last, once
    // the window is gone.
    EXPECT_EQ(host.calls, (std::vector<std::string>{"DisableMsg", "CloseDriver", "DestroyWindow",
                                                    "ReleaseSlot 3"}));
    host.calls.clear();
    // A second close finds nothing open and makes no host call, so closing twice is harmless.
    Driver().CloseDriverWindow();
    EXPECT_TRUE(host.calls.empty());

    // Without a slot the window still closes, and no slot is touched.
    FakeRemoteHost full;
    full.slot = RCTL_ERR_NOSLOT;
    RemoteDriver noSlot(full, dir.path());
    // This attach fails before OpenDriver is reached, yet the close still calls CloseDriver; only
    // the release depends on having a slot.
    noSlot.OpenRemoteControl();
    full.calls.clear();
    noSlot.CloseDriverWindow();
    EXPECT_EQ(full.calls, (std::vector<std::string>{"DisableMsg", "CloseDriver", "DestroyWindow"}));
}

TEST_F(RemoteDriverTest, CommandsGoToTheDevicesIndex)
{
    host.maxDevices = 3;
    // With index 0 not a remote, the first device in the list has index 1. List place and index
    // now differ, so sending the wrong one would show.
    host.devices[0].flags = 0;
    ASSERT_EQ(Driver().OpenRemoteControl(), RCTL_OK);
    const uint32_t device = First().handle; // index 1
    host.calls.clear();
    EXPECT_EQ(Driver().Command(device, 0x12345, 9), RCTL_OK);
    // The index comes first, then the 9, then the low 16 bits of the command: 0x12345 becomes
    // 0x2345, which is 9029.
    EXPECT_EQ(host.calls, (std::vector<std::string>{"SendDeviceCommand 1 9 9029"}));
    host.commandResult = WMD_ERR_INVALID;
    EXPECT_EQ(Driver().Command(device, 1, 0), RCTL_ERR_COMMAND);
    EXPECT_EQ(Driver().Command(0, 1, 0), RCTL_ERR_BADHANDLE);
    // Flipping the lowest generation bit gives a handle with the same low half that was not
    // issued, so it is refused just like 0.
    EXPECT_EQ(Driver().Command(device ^ 0x10000, 1, 0), RCTL_ERR_BADHANDLE);
}

TEST_F(RemoteDriverTest, ANameThatFillsItsFortyBytesStillEndsInANul)
{
    std::vector<uint8_t> image = irrtest::WorkedExample();
    // Bytes 16 to 55 are the 40-byte name field. Filling all of them leaves no terminator in the
    // file, so the copy must cut the name to 39 characters and add its own.
    for (size_t i = 16; i < 56; ++i)
        image[i] = 'N';
    dir.Write("ravonel.bin", image);
    const uint32_t device = AttachOne();
    char name[RCTL_DEVICE_NAME_SIZE];
    // Filled with a nonzero byte, so that a missing terminator cannot be hidden by a zero already
    // in the buffer.
    std::memset(name, 'x', sizeof name);
    ASSERT_EQ(Driver().GetDeviceInfo(device, RCTL_DEVINFO_NAME, name), RCTL_OK);
    EXPECT_EQ(std::string(name), std::string(39, 'N'));
}

// Other selectors never read the value, so its address does not matter, null included; the
// two percents do read it, and a null address is refused before anything changes.
TEST_F(RemoteDriverTest, SpeedSelectorsOtherThanTheTwoPercentsChangeNothing)
{
    const uint32_t device = AttachOne();
    uint32_t value = 0;
    // Registered for speed notifications, so that a change would show up as a post. The posts of
    // the one real change are cleared below, and the list has to stay empty from there on.
    ASSERT_EQ(Driver().EnableNotif(1, 2, RCTL_NOTIFY_SPEED, &value), RCTL_OK);
    const int32_t percent = 200;
    ASSERT_EQ(Driver().SetDeviceInfo(device, RCTL_DEVINFO_REPEATPERCENT, &percent), RCTL_OK);
    EXPECT_EQ(First().repeatIntervals[0], 200u);
    host.posts.clear();
    for (const int32_t *address : {&percent, static_cast<const int32_t *>(nullptr)}) {
        // Unknown selectors answer RCTL_OK rather than an error, up to the largest 32-bit value.
        for (uint32_t selector : {0u, 1u, 4u, 5u, 0xFFFFFFFFu}) {
            EXPECT_EQ(Driver().SetDeviceInfo(device, selector, address), RCTL_OK) << selector;
            EXPECT_EQ(First().repeatIntervals[0], 200u) << selector;
        }
    }
    for (uint32_t selector : {RCTL_DEVINFO_REPEATPERCENT, RCTL_DEVINFO_DELAYPERCENT})
        EXPECT_EQ(Driver().SetDeviceInfo(device, selector, nullptr), RCTL_ERR_INVALID) << selector;
    // The repeat percent keeps the 200 set above and the delay percent its initial 100: a refused
    // call alters neither.
    EXPECT_EQ(First().repeatIntervalPercent, 200);
    EXPECT_EQ(First().initialDelayPercent, 100);
    EXPECT_EQ(First().repeatIntervals[0], 200u);
    EXPECT_TRUE(host.posts.empty());
    // A null device is refused first, whatever the selector.
    EXPECT_EQ(Driver().SetDeviceInfo(0, 0, nullptr), RCTL_ERR_INVALID);
}

} // namespace

TEST_F(RemoteDriverTest, ANullOutAddressIsAnInvalidArgumentAndChangesNothing)
{
    const uint32_t device = AttachOne();
    uint32_t handle = 7;
    ASSERT_EQ(Driver().EnableNotif(1, 2, RCTL_NOTIFY_DEVICE, &handle), RCTL_OK);
    // Drops whatever was posted up to here, so the final check covers only the calls with a null
    // address.
    host.posts.clear();
    struct Case {
        const char *call;
        int32_t result;
    };
    // The calls run here, in order, on one driver; the loop below only compares their results. The
    // other arguments are valid, so the null address alone causes each refusal.
    const Case cases[] = {
        {"EnumDevices", Driver().EnumDevices(nullptr)},
        {"GetInfo", Driver().GetInfo(RCTL_INFO_VERSION, nullptr)},
        {"GetDeviceInfo", Driver().GetDeviceInfo(device, RCTL_DEVINFO_NAME, nullptr)},
        {"SetDeviceInfo", Driver().SetDeviceInfo(device, RCTL_DEVINFO_DELAYPERCENT, nullptr)},
        {"EnableNotif", Driver().EnableNotif(1, 2, RCTL_NOTIFY_SPEED, nullptr)},
        {"EnableDeviceNotif", Driver().EnableDeviceNotif(device, 1, 2, 0, 256, nullptr)},
        {"UseCount", Driver().UseCount(device, 256, nullptr)},
        {"GetMode", Driver().GetMode(device, nullptr)},
    };
    for (const Case &c : cases)
        EXPECT_EQ(c.result, RCTL_ERR_INVALID) << c.call;
    // A null device still answers as one, whatever the address.
    EXPECT_EQ(Driver().GetDeviceInfo(0, RCTL_DEVINFO_NAME, nullptr), RCTL_ERR_BADHANDLE);
    uint32_t count = 9;
    EXPECT_EQ(Driver().UseCount(device, 256, &count), RCTL_OK);
    EXPECT_EQ(count, 0u); // no registration was made on the device
    // Just the registration made at the start: EnableNotif with a null address must not leave an
    // entry whose handle nobody received.
    EXPECT_EQ(Driver().globalNotifyList().Count(), 1);
    EXPECT_TRUE(host.posts.empty());
}
