// SPDX-License-Identifier: MIT
// Key code words through the worked example keymap: the command of the active row, mode-switch
// keys on press and release, the repeat's timers, and what each kind of registration sees.
#include "ravonel/ravonel.h"
#include "remote/remote_driver.h"
#include "tests/remote/fake_remote_host.h"
#include "tests/remote/remote_test_support.h"

#include <gtest/gtest.h>

#include <map>
#include <tuple>
#include <utility>
#include <vector>

namespace {

using irrtest::FakeRemoteHost;
using irrtest::Post;
using ravonel::RemoteDevice;
using ravonel::RemoteDriver;

// The window values are plain numbers that the fake host records, so they only have to differ for
// a post to show which registration it was meant for.
constexpr uint32_t kCommands = 10; // window of a command registration, every mode
constexpr uint32_t kModeOne = 11;  // window of a command registration for mode 1
constexpr uint32_t kModeTwo = 12;  // window of a command registration for mode 2
constexpr uint32_t kModes = 13;    // window of a mode registration
constexpr uint32_t kMessage = 0x9000;

// One row of the table: a fresh driver is given the patched keymap, fed `before`, then fed `word`.
// `posts` covers `word` alone, while `modeAfter` and `timers` show the state left by all the
// words. Timer 1 is the one-shot of the initial delay and timer 2 the repeat interval, so {1, 500}
// means a repeat is pending.
struct WordCase {
    const char *what;
    std::vector<std::pair<size_t, uint8_t>> patch; // bytes of the worked example changed
    std::vector<uint16_t> before;                  // words processed first
    uint16_t word;
    std::vector<Post> posts; // what the word posts
    int16_t modeAfter;
    std::map<uint32_t, uint32_t> timers; // running afterwards
};

// A driver over a fake host with `image` (the worked example unless patched) as the keymap of
// its one device, index 0.
struct WorkedExampleDevice {
    // The keymap is written before the device is created. The fake host answers every index with
    // the key NOID, which leads to ravonel.bin, so that is the file name to use.
    explicit WorkedExampleDevice(const std::vector<uint8_t> &image = irrtest::WorkedExample())
    {
        dir.Write("ravonel.bin", image);
        device = driver.CreateDevice(0);
    }
    irrtest::TempDir dir;
    FakeRemoteHost host;
    // Declared after `dir` and `host` because it is built from both; members are destroyed in
    // reverse, so the driver also goes before them.
    RemoteDriver driver{host, dir.path()};
    RemoteDevice *device = nullptr;
};

// Expects the window number again as lParam, so it fits only registrations whose user value equals
// their window.
Post To(uint32_t window, uint32_t wParam)
{
    return Post{window, kMessage, wParam, static_cast<int32_t>(window)};
}

// Bit 15 marks a press and the rest is the key code: 0x8005 is key code 5 pressed, which the first
// row turns into command 16, posted as 0x8010. A mode-switch press takes its command from the old
// row but is filtered by the new mode: in mode 1, 0x8007 gives command 2, which reaches the mode 2
// window and not the mode 1 window.
TEST(KeyTranslation, WordsBecomeCommandsOfTheActiveRow)
{
    // clang-format off
    const WordCase cases[] = {
        {"a new device translates through its first row whatever its mode says",
         {}, {}, 0x8005, {To(kCommands, 0x8010)}, 256, {{1, 500}}},
        {"the release stops the repeat and is delivered without bit 15",
         {}, {0x8005}, 0x0005, {To(kCommands, 0x0010)}, 256, {}},
        {"a mode-switch press selects before delivery; its command comes from the old row",
         {}, {0x8006}, 0x8007,
         {To(kCommands, 0x8002), To(kModeTwo, 0x8002), To(kModes, 0x8002)}, 2, {}},
        {"its release selects again and tells no mode registration",
         {}, {0x8006, 0x8007}, 0x0007, {To(kCommands, 0x0002), To(kModeTwo, 0x0002)}, 2, {}},
        {"mode 2 gives key 0 its command 32",
         {}, {0x8007, 0x0007}, 0x8005, {To(kCommands, 0x8020), To(kModeTwo, 0x8020)}, 2,
         {{1, 500}}},
        {"a key code the keymap lacks: 1023, no repeat, and the running repeat stops",
         {}, {0x8005}, 0x8009, {To(kCommands, 0x83FF)}, 256, {}},
        {"its release", {}, {}, 0x0009, {To(kCommands, 0x03FF)}, 256, {}},
        {"bits 8-14 are part of the key code", {}, {}, 0x8105, {To(kCommands, 0x83FF)}, 256, {}},
        {"command 0 neither repeats nor switches, whatever its flags",
         {{62, 0}, {84, 3}}, {}, 0x8005, {To(kCommands, 0x8000)}, 256, {}},
        {"a mode-switch key naming a missing mode changes nothing but is told",
         {{66, 9}}, {0x8006}, 0x8007, {To(kCommands, 0x8009), To(kModeOne, 0x8009),
                                       To(kModes, 0x8009)}, 1, {}},
        {"a mode-switch key that also repeats does not repeat",
         {{84, 3}}, {}, 0x8005, {To(kCommands, 0x8010), To(kModes, 0x8010)}, 256, {}},
        {"a mode switch from another row's command: key 2 names mode 1 in mode 2",
         {{74, 1}}, {0x8007}, 0x0007, {To(kCommands, 0x0001), To(kModeOne, 0x0001)}, 1, {}},
        {"an initial delay of 0 still starts the one-shot",
         {{91, 0}}, {}, 0x8005, {To(kCommands, 0x8010)}, 256, {{1, 0}}},
    };
    // clang-format on
    for (const WordCase &c : cases) {
        // Each case gets its own image and driver, so no mode, timer or patch carries over to the
        // next.
        std::vector<uint8_t> image = irrtest::WorkedExample();
        for (const auto &[offset, byte] : c.patch)
            image[offset] = byte;
        WorkedExampleDevice example(image);
        FakeRemoteHost &host = example.host;
        RemoteDriver &driver = example.driver;
        RemoteDevice *device = example.device;
        // Ends the whole test, since everything below dereferences the device.
        ASSERT_NE(device, nullptr) << c.what;
        // Posts are compared in order, and the expected lists name the windows in the order
        // registered here. Kind 0 takes commands, with 256 as the filter for every mode; kind 2
        // hears of mode-switch presses.
        for (const auto &[window, kind, filter] :
             {std::tuple{kCommands, 0u, 256u}, std::tuple{kModeOne, 0u, 1u},
              std::tuple{kModeTwo, 0u, 2u}, std::tuple{kModes, 2u, 0u}}) {
            uint32_t user = window;
            ASSERT_EQ(
                driver.EnableDeviceNotif(device->handle, window, kMessage, kind, filter, &user),
                RCTL_OK);
        }
        for (uint16_t word : c.before)
            driver.ProcessKeyWord(*device, word);
        // Only the posts are dropped. The timers stay, so that a case can show `word` stopping a
        // repeat that an earlier word started.
        host.posts.clear();
        driver.ProcessKeyWord(*device, c.word);
        EXPECT_EQ(host.posts, c.posts) << c.what;
        EXPECT_EQ(device->mode, c.modeAfter) << c.what;
        EXPECT_EQ(host.timers, c.timers) << c.what;
    }
}

// The repeat runs in two stages: timer 1 fires once and is replaced by timer 2, whose ticks post
// the press.
TEST(KeyTranslation, ARepeatDeliversThePressAgainUntilAnyWordComes)
{
    WorkedExampleDevice example;
    FakeRemoteHost &host = example.host;
    RemoteDriver &driver = example.driver;
    RemoteDevice *a = example.device;
    // Index 1 gets the same key from the fake host, so both devices use the same keymap.
    RemoteDevice *b = driver.CreateDevice(1);
    uint32_t commands = 1, keys = 2;
    driver.EnableDeviceNotif(a->handle, kCommands, kMessage, 0, 256, &commands);
    // Filter 0x10100 asks for key words instead of commands: this window sees 0x8005 where the
    // other sees 0x8010.
    driver.EnableDeviceNotif(a->handle, kCommands + 1, kMessage, 0, 0x10100, &keys);
    int32_t result = 0;

    driver.ProcessKeyWord(*a, 0x8005);
    host.posts.clear();
    // The end of the initial delay posts nothing itself; it only swaps the one-shot for the 100 ms
    // timer.
    ASSERT_TRUE(driver.HandleWindowMessage(ravonel::kWmTimer, 1, 0, &result));
    EXPECT_EQ(host.timers, (std::map<uint32_t, uint32_t>{{2, 100}}));
    EXPECT_TRUE(host.posts.empty());
    for (int tick = 0; tick < 2; ++tick)
        driver.HandleWindowMessage(ravonel::kWmTimer, 2, 0, &result);
    EXPECT_EQ(host.posts, (std::vector<Post>{{kCommands, kMessage, 0x8010, 1},
                                             {kCommands + 1, kMessage, 0x8005, 2},
                                             {kCommands, kMessage, 0x8010, 1},
                                             {kCommands + 1, kMessage, 0x8005, 2}}));

    // A word of the other device ends it; a tick already on its way is ignored.
    driver.ProcessKeyWord(*b, 0x8009);
    EXPECT_TRUE(host.timers.empty());
    host.posts.clear();
    // Puts the timer back as if its tick had been queued before the stop. The late tick of timer 2
    // must remove it without posting, and the late tick of timer 1 must not start it again.
    host.timers[2] = 100;
    driver.HandleWindowMessage(ravonel::kWmTimer, 2, 0, &result);
    driver.HandleWindowMessage(ravonel::kWmTimer, 1, 0, &result);
    EXPECT_TRUE(host.posts.empty());
    EXPECT_TRUE(host.timers.empty());
}

// A positive percent is a share of the current delay and a negative one is taken off it: 500 at
// 200 becomes 1000, again 2000, and -50 brings it back to 1000. Selector 3 scales the initial
// delays and 2 the repeat intervals. The accepted range is -100 to 1000, and a refused value
// leaves the delays alone.
TEST(KeyTranslation, SpeedPercentsCompoundOnTheCurrentDelays)
{
    WorkedExampleDevice example;
    RemoteDriver &driver = example.driver;
    RemoteDevice *device = example.device;
    const struct {
        uint32_t selector;
        int32_t percent;
        int32_t result;
        uint32_t initial;
        uint32_t interval;
    } steps[] = {
        {3, 200, RCTL_OK, 1000, 100},           {3, 200, RCTL_OK, 2000, 100},
        {3, 100, RCTL_OK, 2000, 100},           {3, 1001, RCTL_ERR_INVALID, 2000, 100},
        {3, -101, RCTL_ERR_INVALID, 2000, 100}, {3, -50, RCTL_OK, 1000, 100},
        {2, 1000, RCTL_OK, 1000, 1000},         {2, -100, RCTL_OK, 1000, 0},
    };
    // The steps share one device and build on each other, so their order matters.
    for (const auto &s : steps) {
        EXPECT_EQ(driver.SetDeviceSpeed(*device, s.selector, &s.percent), s.result);
        EXPECT_EQ(device->initialDelays[0], s.initial) << s.percent;
        EXPECT_EQ(device->repeatIntervals[0], s.interval) << s.percent;
    }
    // The stored percents are those of the last accepted call for each selector, not the
    // compounded product.
    EXPECT_EQ(device->initialDelayPercent, -50);
    EXPECT_EQ(device->repeatIntervalPercent, -100);
}

} // namespace
