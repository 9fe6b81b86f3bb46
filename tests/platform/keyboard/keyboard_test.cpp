// SPDX-License-Identifier: MIT
// The keyboards key events go to: the XTest keyboard against a real X server (Xvfb), seen by an
// X client; the virtual uinput keyboard read back with libevdev where /dev/uinput can be used;
// and the choice between them.
#include "platform/keyboard/input_keysyms.h"
#include "platform/keyboard/keyboard_backend.h"
#include "platform/keyboard/uinput_keyboard.h"
#include "platform/keyboard/x11_keyboard.h"
#include "tests/support/x_key_window.h"
#include "tests/support/xvfb_server.h"

#include <gtest/gtest.h>

#include <X11/XF86keysym.h>
#include <X11/keysym.h>
#include <fcntl.h>
#include <libevdev/libevdev.h>
#include <linux/input-event-codes.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <thread>

namespace {

using namespace platform;
using namespace std::chrono_literals;

// A key with a long-standing X keysym must yield that one, since older clients know it. For the
// rest the keysym is 0x10081000 plus the kernel's key code: KEY_CHANNELUP is 0x192, which gives
// 0x10081192.
TEST(InputKeysymsTest, ClassicKeysymsElseTheKernelRange)
{
    EXPECT_EQ(KeysymForInputKey(KEY_5), uint32_t{XK_5});
    EXPECT_EQ(KeysymForInputKey(KEY_ENTER), uint32_t{XK_Return});
    EXPECT_EQ(KeysymForInputKey(KEY_VOLUMEUP), uint32_t{XF86XK_AudioRaiseVolume});
    EXPECT_EQ(KeysymForInputKey(KEY_PAUSECD), uint32_t{XF86XK_AudioPause});
    EXPECT_EQ(KeysymForInputKey(KEY_RED), uint32_t{XF86XK_Red});
    EXPECT_EQ(KeysymForInputKey(KEY_ZOOM), uint32_t{XF86XK_FullScreen});
    // Keys X had no keysym for before it named every kernel key.
    EXPECT_EQ(KeysymForInputKey(KEY_CHANNELUP), 0x10081192u); // XF86ChannelUp
}

TEST(X11KeyboardTest, KeysReachAFocusedWindowAndBoundKeycodesAreFreedAtTheEnd)
{
    if (!test::XvfbServer::Installed())
        GTEST_SKIP() << "Xvfb is not installed";
    // The server is declared before the window and the keyboard, so it is destroyed after both of
    // them and neither loses its display while closing.
    test::XvfbServer server;
    ASSERT_TRUE(server.started()) << server.error();
    irrtest::XKeyWindow window(server.display());
    ASSERT_TRUE(window.ok()) << window.error();

    std::string why;
    auto keyboard =
        X11Keyboard::Open(server.display(), {KEY_5, KEY_VOLUMEUP, KEY_RED, KEY_BLUE}, &why);
    ASSERT_TRUE(keyboard) << why;
    EXPECT_TRUE(keyboard->Unmapped().empty());
    // KEY_5 and KEY_VOLUMEUP already have keycodes in the server's layout. Red and blue do not, so
    // the keyboard has to bind a spare keycode for each.
    EXPECT_EQ(keyboard->Bound(), (std::vector<uint16_t>{KEY_RED, KEY_BLUE}));
    const uint8_t red = keyboard->Keycode(KEY_RED);
    // X keycodes start at 8, so 0 can stand for a key without one.
    ASSERT_NE(red, 0);
    // Sharing one keycode would let the second binding overwrite the first, and both keys would
    // then arrive as the same keysym.
    EXPECT_NE(red, keyboard->Keycode(KEY_BLUE));
    EXPECT_EQ(window.KeysymOf(red), uint32_t{XF86XK_Red});

    struct Step {
        uint16_t code;
        KeyValue value;
        bool pressed;
        uint32_t keysym;
    };
    const Step steps[] = {
        {KEY_5, KeyValue::Pressed, true, XK_5},
        {KEY_5, KeyValue::Released, false, XK_5},
        {KEY_VOLUMEUP, KeyValue::Pressed, true, XF86XK_AudioRaiseVolume},
        {KEY_VOLUMEUP, KeyValue::Released, false, XF86XK_AudioRaiseVolume},
        {KEY_RED, KeyValue::Pressed, true, XF86XK_Red},
        {KEY_RED, KeyValue::Released, false, XF86XK_Red},
    };
    // Each event is awaited before the next key is sent, so a lost or wrong event is reported at
    // its own step. The ten seconds are an upper limit, not a delay.
    for (const Step &step : steps) {
        keyboard->Key(step.code, step.value);
        const auto event = window.Next(10s);
        ASSERT_TRUE(event) << step.code;
        EXPECT_EQ(event->pressed, step.pressed) << step.code;
        EXPECT_EQ(event->keysym, step.keysym) << step.code;
    }
    // A key not asked for at the open is not sent.
    keyboard->Key(KEY_A, KeyValue::Pressed);
    // Silence can be shown only by waiting, so a passing run spends the full 300 ms here. The
    // connection check that follows rules out a lost server as the cause of the silence.
    EXPECT_FALSE(window.Next(300ms));
    EXPECT_TRUE(keyboard->IsConnected());

    // Destroying the keyboard must undo its bindings while the server still runs. The keycode was
    // copied into `red` earlier because it can no longer be asked for.
    keyboard.reset();
    EXPECT_EQ(window.KeysymOf(red), 0u) << "the bound keycode keeps its keysym";
}

TEST(UinputKeyboardTest, KeysReadBackWithLibevdev)
{
    if (access("/dev/uinput", W_OK) != 0)
        GTEST_SKIP() << "/dev/uinput cannot be written here (" << std::strerror(errno)
                     << "): no virtual keyboard can be made";
    std::string why;
    auto keyboard = UinputKeyboard::Open("/dev/uinput", "Test Remote", {KEY_5, KEY_RED}, &why);
    ASSERT_TRUE(keyboard) << why;
    // Opened before any key is sent, because an evdev reader gets no events from before its open.
    // Non-blocking, so that the loop below sees -EAGAIN instead of hanging when an event is
    // missing.
    const int fd = open(keyboard->DeviceNode().c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    ASSERT_GE(fd, 0) << keyboard->DeviceNode();
    libevdev *device = nullptr;
    ASSERT_EQ(libevdev_new_from_fd(fd, &device), 0);
    EXPECT_STREQ(libevdev_get_name(device), "Test Remote");
    EXPECT_TRUE(libevdev_has_event_code(device, EV_KEY, KEY_RED));
    EXPECT_FALSE(libevdev_has_event_code(device, EV_KEY, KEY_A));
    // With EV_REP the kernel would add repeats of its own while a key is held, and the values read
    // below would no longer be just those written.
    EXPECT_FALSE(libevdev_has_event_type(device, EV_REP)) << "repeats are the remote's own";

    keyboard->Key(KEY_RED, KeyValue::Pressed);
    keyboard->Key(KEY_RED, KeyValue::Repeated);
    keyboard->Key(KEY_RED, KeyValue::Released);
    std::vector<int> values;
    // Sync reports use up rounds too, so the limit is far above three. A round sleeps only when
    // nothing is waiting, which bounds the wait at about two seconds (200 × 10 ms).
    for (int i = 0; i < 200 && values.size() < 3; ++i) {
        input_event ev;
        const int rc = libevdev_next_event(device, LIBEVDEV_READ_FLAG_NORMAL, &ev);
        if (rc == LIBEVDEV_READ_STATUS_SUCCESS && ev.type == EV_KEY)
            values.push_back(ev.value);
        else if (rc == -EAGAIN)
            std::this_thread::sleep_for(10ms);
    }
    // In evdev 1 is a press, 2 a repeat and 0 a release.
    EXPECT_EQ(values, (std::vector<int>{1, 2, 0}));
    EXPECT_EQ(keyboard->FailedWrites(), 0u);
    // libevdev does not own the descriptor, so freeing the device leaves it open and it is closed
    // separately.
    libevdev_free(device);
    close(fd);
}

TEST(KeyboardBackendTest, TheChoiceAndWhyNothingCouldBeUsed)
{
    KeyboardPlaces nowhere;
    nowhere.uinputPath = "/nonexistent/uinput";
    // "auto" goes on to X after uinput fails, and when both fail the reason joins the two causes
    // in that order.
    OpenedKeyboard none = OpenKeyboard("auto", nowhere, "R", {KEY_5});
    EXPECT_FALSE(none.sink);
    EXPECT_EQ(none.reason, "/nonexistent/uinput: No such file or directory; no X display "
                           "($DISPLAY unset)");
    EXPECT_EQ(OpenKeyboard("x11", nowhere, "R", {KEY_5}).reason, "no X display ($DISPLAY unset)");

    if (!test::XvfbServer::Installed())
        GTEST_SKIP() << "Xvfb is not installed";
    test::XvfbServer server;
    ASSERT_TRUE(server.started()) << server.error();
    KeyboardPlaces x = nowhere;
    x.display = server.display();
    OpenedKeyboard opened = OpenKeyboard("auto", x, "R", {KEY_5});
    ASSERT_TRUE(opened.sink);
    EXPECT_EQ(opened.backend, "x11");
    // A successful choice gives its reason as well, including why uinput was passed over.
    EXPECT_EQ(opened.reason, "x11: /nonexistent/uinput: No such file or directory; X display " +
                                 server.display() + " is reachable");
    // A backend asked for by name has no fallback: uinput fails here although the X display is
    // reachable.
    EXPECT_FALSE(OpenKeyboard("uinput", x, "R", {KEY_5}).sink);
}

} // namespace
