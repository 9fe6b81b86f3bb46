// SPDX-License-Identifier: MIT
// rctl keys and rctl lircd end to end: a simulated receiver on the pty COM1 stands for, the
// receiver driver and libravonel in the bridge's process, and what comes out seen as a person's
// programs see it: key events in an X client's window under Xvfb, a virtual keyboard read back
// with libevdev (where /dev/uinput can be used), and the real irw and irexec of the Debian lirc
// package.
#include "tests/support/rctl_driver_env.h"
#include "tests/support/rctl_run.h"
#include "tests/support/x_key_window.h"
#include "tests/support/xvfb_server.h"
#include "tools/simulator/simulated_receiver.h"

#include <gtest/gtest.h>

#include <X11/XF86keysym.h>
#include <X11/keysym.h>
#include <fcntl.h>
#include <libevdev/libevdev.h>
#include <linux/input-event-codes.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>

using irrtest::LineContaining;
using irrtest::StartRctl;
using namespace std::chrono_literals;

namespace {

// A program on $PATH, or "" when there is none.
std::string FindProgram(const std::string &name)
{
    const char *path = std::getenv("PATH");
    std::stringstream dirs(path ? path : "/usr/bin:/bin");
    std::string dir;
    while (std::getline(dirs, dir, ':')) {
        const std::string candidate = dir + "/" + name;
        if (access(candidate.c_str(), X_OK) == 0)
            return candidate;
    }
    return "";
}

// Ends a bridge with SIGTERM; its last line, or "" when it did not exit 0.
std::string Terminate(irrtest::ChildProcess &bridge, const std::string &lastLine)
{
    bridge.Kill(SIGTERM);
    const std::optional<std::string> line = LineContaining(bridge, lastLine);
    const int status = bridge.Wait();
    return line && WIFEXITED(status) && WEXITSTATUS(status) == 0 ? *line : "";
}

class BridgeTest : public ::testing::Test {
protected:
    void Press(uint8_t code, std::chrono::milliseconds hold = 100ms)
    {
        simulator::SimulatedReceiver sim(env_.line());
        sim.PressKey(code, hold);
        sim.Pause(150ms);
    }

    irrtest::DriverEnvironment env_;
};

// "53+ 53-": the events' keysyms, + for a press and - for a release.
std::string Describe(const std::vector<irrtest::XKeyWindow::KeyEvent> &events)
{
    std::string text;
    for (const auto &e : events)
        text += (text.empty() ? "" : " ") + std::to_string(e.keysym) + (e.pressed ? "+" : "-");
    return text;
}

// The key events of the window until none has come for half a second (the X server's own
// auto-repeat of a held key shows as releases and presses every few tens of milliseconds).
std::vector<irrtest::XKeyWindow::KeyEvent> UntilQuiet(irrtest::XKeyWindow &window)
{
    std::vector<irrtest::XKeyWindow::KeyEvent> events;
    const auto end = std::chrono::steady_clock::now() + 20s; // a key never released ends too
    while (std::chrono::steady_clock::now() < end) {
        auto event = window.Next(events.empty() ? 10000ms : 500ms);
        if (!event)
            break;
        events.push_back(*event);
    }
    return events;
}

TEST_F(BridgeTest, KeysReachAnXClientAndAreReleasedAtTheEnd)
{
    if (!test::XvfbServer::Installed())
        GTEST_SKIP() << "Xvfb is not installed";
    test::XvfbServer server;
    ASSERT_TRUE(server.started()) << server.error();
    irrtest::XKeyWindow window(server.display());
    ASSERT_TRUE(window.ok()) << window.error();
    setenv("DISPLAY", server.display().c_str(), 1);

    auto keys = StartRctl({"keys", "--backend", "x11", "--verbose"});
    ASSERT_TRUE(keys);
    const auto started = LineContaining(*keys, "rctl keys: the keys of \"Media Remote\" go "
                                               "through x11: ");
    ASSERT_TRUE(started);
    EXPECT_NE(started->find("keycodes bound for"), std::string::npos) << *started;

    // A digit: its own keysym, pressed and released.
    Press(0x05);
    auto events = UntilQuiet(window);
    ASSERT_EQ(events.size(), 2u) << Describe(events);
    EXPECT_TRUE(events[0].pressed && !events[1].pressed);
    EXPECT_EQ(events[0].keysym, uint32_t{XK_5});
    EXPECT_EQ(events[1].keysym, uint32_t{XK_5});

    // Volume up held for a second: a media key, repeated by the X server as any held key (its
    // keyboard's own rate), then released.
    Press(0x0C, 1000ms);
    events = UntilQuiet(window);
    ASSERT_GE(events.size(), 4u) << Describe(events);
    for (const auto &e : events)
        EXPECT_EQ(e.keysym, uint32_t{XF86XK_AudioRaiseVolume}) << Describe(events);
    EXPECT_TRUE(events.front().pressed);
    EXPECT_FALSE(events.back().pressed);

    // The red key: a keysym the X keyboard mapping lacks, bound to a free keycode.
    Press(0x20);
    events = UntilQuiet(window);
    ASSERT_EQ(events.size(), 2u) << Describe(events);
    EXPECT_TRUE(events[0].pressed);
    EXPECT_EQ(events[0].keysym, uint32_t{XF86XK_Red});
    const uint8_t boundKeycode = events[0].keycode;

    // Ended while a key is down: the key is released (the server's repeats stop), and the
    // bound keycode is free again.
    std::thread held([&] { Press(0x10, 3000ms); });
    const auto first = window.Next(10s);
    ASSERT_TRUE(first);
    EXPECT_TRUE(first->pressed);
    EXPECT_EQ(first->keysym, uint32_t{XK_Up});
    const std::string last = Terminate(*keys, "rctl keys: ended after");
    EXPECT_NE(last.find("released 1 keys still down"), std::string::npos) << last;
    events = UntilQuiet(window);
    held.join();
    ASSERT_FALSE(events.empty());
    EXPECT_FALSE(events.back().pressed) << Describe(events);
    EXPECT_EQ(events.back().keysym, uint32_t{XK_Up});
    EXPECT_EQ(window.KeysymOf(boundKeycode), 0u);
}

TEST_F(BridgeTest, KeysThroughAVirtualKeyboardReadBackWithLibevdev)
{
    if (access("/dev/uinput", W_OK) != 0)
        GTEST_SKIP() << "/dev/uinput cannot be written here (" << std::strerror(errno)
                     << "): the virtual keyboard cannot be made";
    auto keys = StartRctl({"keys", "--backend", "uinput"});
    ASSERT_TRUE(keys);
    const auto started = LineContaining(*keys, "virtual keyboard \"Media Remote\" at ");
    ASSERT_TRUE(started);
    const std::string node = started->substr(started->rfind(' ') + 1);
    const int fd = open(node.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    ASSERT_GE(fd, 0) << node << ": " << std::strerror(errno);
    libevdev *device = nullptr;
    ASSERT_EQ(libevdev_new_from_fd(fd, &device), 0);
    EXPECT_STREQ(libevdev_get_name(device), "Media Remote");
    EXPECT_TRUE(libevdev_has_event_code(device, EV_KEY, KEY_VOLUMEUP));

    Press(0x0C, 800ms);
    std::vector<int> values; // of KEY_VOLUMEUP: 1, 2..., 0
    const auto end = std::chrono::steady_clock::now() + 10s;
    while (std::chrono::steady_clock::now() < end && (values.empty() || values.back() != 0)) {
        input_event ev;
        const int rc = libevdev_next_event(device, LIBEVDEV_READ_FLAG_NORMAL, &ev);
        if (rc == LIBEVDEV_READ_STATUS_SUCCESS && ev.type == EV_KEY && ev.code == KEY_VOLUMEUP)
            values.push_back(ev.value);
        else if (rc == -EAGAIN)
            std::this_thread::sleep_for(10ms);
    }
    libevdev_free(device);
    close(fd);
    ASSERT_GE(values.size(), 3u);
    EXPECT_EQ(values.front(), 1);
    EXPECT_EQ(values[1], 2);
    EXPECT_EQ(values.back(), 0);
    EXPECT_NE(Terminate(*keys, "rctl keys: ended after"), "");
}

TEST_F(BridgeTest, IrwPrintsThePressesAndIrexecRunsItsCommand)
{
    const std::string irw = FindProgram("irw");
    const std::string irexec = FindProgram("irexec");
    if (irw.empty() || irexec.empty())
        GTEST_SKIP() << "irw and irexec (Debian package lirc) are not installed";
    const std::string dir = std::getenv("IRR_RUNTIME_DIR");
    const std::string socket = dir + "/lircd";
    auto lircd = StartRctl({"lircd", "--socket", socket, "--verbose"});
    ASSERT_TRUE(lircd);
    ASSERT_TRUE(
        LineContaining(*lircd, "rctl lircd: listening on " + socket + "; remote Media_Remote"));

    // irexec with a configuration of its own, run as its manual page shows.
    const std::string marker = dir + "/irexec-ran";
    const std::string lircrc = dir + "/lircrc";
    std::ofstream(lircrc) << "begin\n    prog = irexec\n    button = KEY_5\n"
                             "    config = echo five >> '"
                          << marker << "'\nend\n";
    setenv("LIRC_SOCKET_PATH", socket.c_str(), 1);
    setenv("HOME", dir.c_str(), 1);
    setenv("XDG_CACHE_HOME", dir.c_str(), 1);
    auto irexecClient = irrtest::ChildProcess::Start({irexec, lircrc});
    ASSERT_TRUE(irexecClient);
    ASSERT_TRUE(LineContaining(*lircd, "connected (1 now)"));
    // irw writes through stdio: stdbuf makes it write each line as it comes.
    const std::string stdbuf = FindProgram("stdbuf");
    auto irwClient = stdbuf.empty() ? irrtest::ChildProcess::Start({irw, socket})
                                    : irrtest::ChildProcess::Start({stdbuf, "-oL", irw, socket});
    ASSERT_TRUE(irwClient);
    ASSERT_TRUE(LineContaining(*lircd, "connected (2 now)"));

    Press(0x05);
    Press(0x0C, 800ms);
    EXPECT_EQ(irwClient->ReadLine(10s).value_or(""), "0000000000000005 00 KEY_5 Media_Remote");
    EXPECT_EQ(irwClient->ReadLine(10s).value_or(""),
              "000000000000000c 00 KEY_VOLUMEUP Media_Remote");
    EXPECT_EQ(irwClient->ReadLine(10s).value_or(""),
              "000000000000000c 01 KEY_VOLUMEUP Media_Remote");

    std::string ran;
    for (int i = 0; i < 100 && ran.empty(); ++i) {
        std::this_thread::sleep_for(50ms);
        std::ifstream(marker) >> ran;
    }
    EXPECT_EQ(ran, "five") << "irexec did not run its command for KEY_5";

    // Clients leaving do not trouble the bridge.
    irwClient.reset();
    irexecClient.reset();
    Press(0x05);
    ASSERT_TRUE(LineContaining(*lircd, "KEY_5 Media_Remote"));
    const std::string last = Terminate(*lircd, "rctl lircd: ended after");
    EXPECT_NE(last.find("; 0 dropped"), std::string::npos) << last;
    EXPECT_FALSE(std::filesystem::exists(socket));
}

TEST_F(BridgeTest, UsageErrorsAndAKeymapWithoutInputKeys)
{
    const irrtest::TempFile plain("device = \"T\"\n[[mode]]\nname = \"a\"\nid = 1\n"
                                  "[[key]]\ncode = 5\ncommand = 1\n");
    struct Case {
        std::vector<std::string> args;
        const char *message;
    };
    const Case cases[] = {
        {{"keys", "--backend", "wayland"}, "--backend takes auto, uinput or x11"},
        {{"keys", "--keymap"}, "--keymap needs a keymap source file"},
        {{"keys", "--keymap", plain.path()}, "gives no key an input key"},
        {{"keys", "--keymap", "/nonexistent/k.toml"}, "cannot open '/nonexistent/k.toml'"},
        {{"lircd", "--socket"}, "--socket needs a path"},
        {{"lircd", "--count", "0"}, "--count"},
        {{"lircd", "--frob"}, "unknown argument '--frob'"},
    };
    for (const Case &c : cases) {
        const irrtest::RctlRun run = irrtest::RunRctl(c.args);
        EXPECT_EQ(run.exitCode, 2) << c.args.back();
        EXPECT_NE(run.err.find(c.message), std::string::npos) << run.err;
    }
}

} // namespace
