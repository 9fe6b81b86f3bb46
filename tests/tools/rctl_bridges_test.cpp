// SPDX-License-Identifier: MIT
// rctl keys and rctl lircd end to end: a simulated receiver on the pty COM1 stands for, the
// receiver driver and libravonel in the bridge's process, and what comes out seen as a person's
// programs see it: key events in an X client's window under Xvfb, a virtual keyboard read back
// with libevdev (where /dev/uinput can be used), and the real irw and irexec of the Debian lirc
// package. Then what a neighbour can do to them: a client that floods the socket with commands,
// too few descriptors, a program that holds the socket's path, a reader of the output that goes
// away, a kill while a key is down, and a second bridge on the same display. And what every
// long-running command says when the receiver's device goes away and comes back.
#include "platform/serial/pty.h"
#include "tests/support/rctl_driver_env.h"
#include "tests/support/rctl_run.h"
#include "tests/support/x_key_window.h"
#include "tests/support/xvfb_server.h"
#include "tools/rctl/bridges/lirc_server.h"
#include "tools/simulator/simulated_receiver.h"

#include <gtest/gtest.h>

#include <X11/XF86keysym.h>
#include <X11/keysym.h>
#include <fcntl.h>
#include <libevdev/libevdev.h>
#include <linux/input-event-codes.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <span>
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

// rctl with its standard error in its output, for the lines it says there.
std::unique_ptr<irrtest::ChildProcess> StartRctlWithErrors(const std::vector<std::string> &args)
{
    std::vector<std::string> argv = {"/bin/sh", "-c", "exec \"$0\" \"$@\" 2>&1", RCTL_BINARY};
    argv.insert(argv.end(), args.begin(), args.end());
    return irrtest::ChildProcess::Start(argv);
}

sockaddr_un AddressOf(const std::string &path)
{
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    path.copy(address.sun_path, sizeof address.sun_path - 1);
    return address;
}

// A client of a socket at `path`; -1 when it cannot connect.
int Connect(const std::string &path, int flags = 0)
{
    const int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | flags, 0);
    const sockaddr_un address = AddressOf(path);
    if (connect(fd, reinterpret_cast<const sockaddr *>(&address), sizeof address) != 0 &&
        errno != EINPROGRESS && errno != EAGAIN) {
        close(fd);
        return -1;
    }
    return fd;
}

// The lines that arrive on `fd` until `count` have or `timeout` passes.
std::vector<std::string> ReadLines(int fd, size_t count, std::chrono::milliseconds timeout)
{
    std::vector<std::string> lines;
    std::string partial;
    const auto end = std::chrono::steady_clock::now() + timeout;
    while (lines.size() < count && std::chrono::steady_clock::now() < end) {
        pollfd p{fd, POLLIN, 0};
        if (poll(&p, 1, 50) <= 0)
            continue;
        char buffer[4096];
        const ssize_t n = recv(fd, buffer, sizeof buffer, MSG_DONTWAIT);
        if (n == 0)
            break;
        if (n < 0)
            continue;
        partial.append(buffer, static_cast<size_t>(n));
        for (size_t nl; (nl = partial.find('\n')) != std::string::npos;) {
            lines.push_back(partial.substr(0, nl));
            partial.erase(0, nl + 1);
        }
    }
    return lines;
}

// What a client program printed (standard output and error) and its exit status.
struct ClientRun {
    int exitCode = -1; // -1: it did not exit by itself in time
    std::string output;
};

// Runs a client program to its end; one that waits longer than `timeout` (for a reply that never
// comes) is killed, and fails the test instead of hanging it.
ClientRun RunClient(const std::vector<std::string> &argv, std::chrono::milliseconds timeout = 10s)
{
    std::vector<std::string> shell = {"/bin/sh", "-c", "exec \"$0\" \"$@\" 2>&1"};
    shell.insert(shell.end(), argv.begin(), argv.end());
    ClientRun run;
    auto child = irrtest::ChildProcess::Start(shell);
    if (!child)
        return run;
    const auto end = std::chrono::steady_clock::now() + timeout;
    while (std::chrono::steady_clock::now() < end) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
            end - std::chrono::steady_clock::now());
        const std::optional<std::string> line = child->ReadLine(left);
        if (!line)
            break;
        run.output += *line + "\n";
    }
    child->Kill(SIGKILL); // nothing to a client that ended already
    const int status = child->Wait();
    run.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return run;
}

// irexec, run as its manual page shows, on the socket at `socket` (the clients' files in `dir`):
// it appends "five" to `marker` for KEY_5 (of `remote`, when not empty).
std::unique_ptr<irrtest::ChildProcess> StartIrexec(const std::string &socket,
                                                   const std::string &dir,
                                                   const std::string &marker,
                                                   const std::string &remote = "")
{
    const std::string lircrc = dir + "/lircrc";
    std::ofstream(lircrc) << "begin\n    prog = irexec\n"
                          << (remote.empty() ? "" : "    remote = " + remote + "\n")
                          << "    button = KEY_5\n    config = echo five >> '" << marker
                          << "'\nend\n";
    setenv("LIRC_SOCKET_PATH", socket.c_str(), 1);
    setenv("HOME", dir.c_str(), 1);
    setenv("XDG_CACHE_HOME", dir.c_str(), 1);
    return irrtest::ChildProcess::Start({FindProgram("irexec"), lircrc});
}

// What irexec wrote to `marker` within five seconds.
std::string IrexecRan(const std::string &marker)
{
    std::string ran;
    for (int i = 0; i < 100 && ran.empty(); ++i) {
        std::this_thread::sleep_for(50ms);
        std::ifstream(marker) >> ran;
    }
    return ran;
}

// irw on the socket at `socket`. It writes through stdio: stdbuf makes it write each line as it
// comes.
std::unique_ptr<irrtest::ChildProcess> StartIrw(const std::string &socket)
{
    const std::string stdbuf = FindProgram("stdbuf");
    const std::string irw = FindProgram("irw");
    return stdbuf.empty() ? irrtest::ChildProcess::Start({irw, socket})
                          : irrtest::ChildProcess::Start({stdbuf, "-oL", irw, socket});
}

// A TCP client of 127.0.0.1:`port`; -1 when it cannot connect.
int ConnectTcp(uint16_t port)
{
    const int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(port);
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (connect(fd, reinterpret_cast<const sockaddr *>(&address), sizeof address) != 0) {
        close(fd);
        return -1;
    }
    return fd;
}

// CPU time the process has used, in clock ticks.
long CpuTicks(pid_t pid)
{
    std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
    std::string text((std::istreambuf_iterator<char>(stat)), std::istreambuf_iterator<char>());
    std::istringstream fields(text.substr(text.rfind(')') + 2));
    std::string field;
    long utime = 0, stime = 0;
    for (int i = 3; i <= 15 && fields >> field; ++i) {
        if (i == 14)
            utime = std::stol(field);
        if (i == 15)
            stime = std::stol(field);
    }
    return utime + stime;
}

// The process's open descriptors, in order.
std::vector<int> OpenDescriptors(pid_t pid)
{
    std::vector<int> fds;
    for (const auto &entry :
         std::filesystem::directory_iterator("/proc/" + std::to_string(pid) + "/fd"))
        fds.push_back(std::stoi(entry.path().filename().string()));
    std::sort(fds.begin(), fds.end());
    return fds;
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
    auto irexecClient = StartIrexec(socket, dir, marker);
    ASSERT_TRUE(irexecClient);
    ASSERT_TRUE(LineContaining(*lircd, "connected (1 now)"));
    auto irwClient = StartIrw(socket);
    ASSERT_TRUE(irwClient);
    ASSERT_TRUE(LineContaining(*lircd, "connected (2 now)"));

    Press(0x05);
    Press(0x0C, 800ms);
    EXPECT_EQ(irwClient->ReadLine(10s).value_or(""), "0000000000000005 00 KEY_5 Media_Remote");
    EXPECT_EQ(irwClient->ReadLine(10s).value_or(""),
              "000000000000000c 00 KEY_VOLUMEUP Media_Remote");
    EXPECT_EQ(irwClient->ReadLine(10s).value_or(""),
              "000000000000000c 01 KEY_VOLUMEUP Media_Remote");

    EXPECT_EQ(IrexecRan(marker), "five") << "irexec did not run its command for KEY_5";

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
        {{"lircd", "--remote-name", "my remote"}, "is one word of printable ASCII"},
        {{"lircd", "--remote-name", ""}, "1 to 64 characters"},
        {{"lircd", "--listen", "70000"}, "--listen: '70000' has no port from 0 to 65535"},
        {{"lircd", "--listen", "[::1"}, "--listen: '[::1' is no [IPV6]:PORT"},
    };
    for (const Case &c : cases) {
        const irrtest::RctlRun run = irrtest::RunRctl(c.args);
        EXPECT_EQ(run.exitCode, 2) << c.args.back();
        EXPECT_NE(run.err.find(c.message), std::string::npos) << run.err;
    }
}

TEST_F(BridgeTest, IrsendIsAnsweredOnTheSocketAndOverTcpAndNeverEndsTheBridge)
{
    const std::string irsend = FindProgram("irsend");
    const std::string irw = FindProgram("irw");
    const std::string irexec = FindProgram("irexec");
    if (irsend.empty() || irw.empty() || irexec.empty())
        GTEST_SKIP() << "irsend, irw and irexec (Debian package lirc) are not installed";
    const std::string dir = std::getenv("IRR_RUNTIME_DIR");
    const std::string socket = dir + "/lircd";
    auto lircd = StartRctl({"lircd", "--socket", socket, "--listen", "127.0.0.1:0", "--remote-name",
                            "devinput", "--verbose"});
    ASSERT_TRUE(lircd);
    const auto started = LineContaining(*lircd, "rctl lircd: listening on " + socket + " and ");
    ASSERT_TRUE(started);
    const size_t colon = started->find("127.0.0.1:");
    ASSERT_NE(colon, std::string::npos) << *started;
    const auto port = static_cast<uint16_t>(std::stoi(started->substr(colon + 10)));
    EXPECT_NE(started->find(" (TCP); remote devinput"), std::string::npos) << *started;

    // Each command through the socket (-d) and through the TCP port (-a), as irsend sends it:
    // empty arguments stay in the line ("LIST  "), and the reply must name that line.
    struct Case {
        std::vector<std::string> command;
        int exitCode;
        const char *says;
    };
    const Case cases[] = {
        {{"LIST", "", ""}, 0, "devinput\n"},
        {{"LIST", "devinput", ""}, 0, "0000000000000005 KEY_5\n"},
        {{"LIST", "devinput", "KEY_VOLUMEUP"}, 0, "000000000000000c KEY_VOLUMEUP\n"},
        {{"VERSION", "", ""}, 0, "rctl "},
        {{"LIST", "Media_Remote", ""}, 1, "unknown remote: \"Media_Remote\""},
        {{"SEND_ONCE", "devinput", "KEY_5"},
         1,
         "SEND_ONCE is not supported: this bridge only receives the remote's keys"},
        {{"SEND_START", "devinput", "KEY_5"}, 1, "SEND_START is not supported"},
        {{"SEND_STOP", "devinput", "KEY_5"}, 1, "SEND_STOP is not supported"},
        {{"SIMULATE", "0000000000000005 00 KEY_5 devinput"}, 1, "Error running command"},
    };
    for (const std::vector<std::string> &to :
         {std::vector<std::string>{"-d", socket},
          std::vector<std::string>{"-a", "127.0.0.1:" + std::to_string(port)}}) {
        for (const Case &c : cases) {
            std::vector<std::string> argv = {irsend, to[0], to[1]};
            argv.insert(argv.end(), c.command.begin(), c.command.end());
            const ClientRun run = RunClient(argv);
            EXPECT_EQ(run.exitCode, c.exitCode)
                << to[0] << " " << c.command[0] << " " << c.command[1] << ": " << run.output;
            EXPECT_NE(run.output.find(c.says), std::string::npos)
                << to[0] << " " << c.command[0] << " " << c.command[1] << ": " << run.output;
        }
    }
    ASSERT_EQ(kill(lircd->Pid(), 0), 0) << "a client ended the bridge";

    // The bridge serves on: irw on the socket, a TCP client and irexec, whose configuration
    // names the remote, all take the next press.
    const std::string marker = dir + "/irexec-ran";
    auto irexecClient = StartIrexec(socket, dir, marker, "devinput");
    ASSERT_TRUE(irexecClient);
    ASSERT_TRUE(LineContaining(*lircd, "connected (1 now)"));
    auto irwClient = StartIrw(socket);
    ASSERT_TRUE(irwClient);
    ASSERT_TRUE(LineContaining(*lircd, "connected (2 now)"));
    const int tcp = ConnectTcp(port);
    ASSERT_GE(tcp, 0);
    ASSERT_TRUE(LineContaining(*lircd, "(127.0.0.1:"));

    Press(0x05);
    EXPECT_EQ(irwClient->ReadLine(10s).value_or(""), "0000000000000005 00 KEY_5 devinput");
    EXPECT_EQ(ReadLines(tcp, 1, 10s),
              std::vector<std::string>{"0000000000000005 00 KEY_5 devinput"});
    EXPECT_EQ(IrexecRan(marker), "five") << "irexec did not run its command for devinput's KEY_5";

    close(tcp);
    irwClient.reset();
    irexecClient.reset();
    EXPECT_NE(Terminate(*lircd, "rctl lircd: ended after"), "");
    EXPECT_FALSE(std::filesystem::exists(socket));
    EXPECT_LT(ConnectTcp(port), 0) << "the TCP port is still open";
}

TEST_F(BridgeTest, CtrlCForAScriptsForegroundLeavesItsBackgroundBridgeServing)
{
    const std::string irsend = FindProgram("irsend");
    if (irsend.empty())
        GTEST_SKIP() << "irsend (Debian package lirc) is not installed";
    // A script's background job: its shell had it ignore SIGINT, which Ctrl-C in the terminal
    // sends to the script's whole process group, the bridge included.
    const std::string socket = std::string(std::getenv("IRR_RUNTIME_DIR")) + "/lircd";
    auto background = irrtest::ChildProcess::Start(
        {"/bin/sh", "-c", "trap '' INT; exec \"$0\" lircd --socket \"$1\"", RCTL_BINARY, socket});
    ASSERT_TRUE(background);
    ASSERT_TRUE(LineContaining(*background, "rctl lircd: listening on"));
    background->Kill(SIGINT);
    EXPECT_FALSE(LineContaining(*background, "rctl lircd: ended after", nullptr, 1s))
        << "Ctrl-C meant for the script's foreground ended the bridge";
    const ClientRun run = RunClient({irsend, "-d", socket, "LIST", "", ""});
    EXPECT_EQ(run.exitCode, 0) << run.output;
    EXPECT_EQ(run.output, "Media_Remote\n\n");
    EXPECT_NE(Terminate(*background, "rctl lircd: ended after"), "")
        << "SIGTERM does not end it with status 0";

    // In the foreground, Ctrl-C ends it as ever.
    auto foreground = StartRctl({"lircd", "--socket", socket});
    ASSERT_TRUE(foreground);
    ASSERT_TRUE(LineContaining(*foreground, "rctl lircd: listening on"));
    foreground->Kill(SIGINT);
    EXPECT_TRUE(LineContaining(*foreground, "rctl lircd: ended after"));
    const int status = foreground->Wait();
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
}

TEST_F(BridgeTest, LircdServesEveryClientWhileOneFloodsItWithCommands)
{
    const std::string socket = std::string(std::getenv("IRR_RUNTIME_DIR")) + "/lircd";
    auto lircd = StartRctl({"lircd", "--socket", socket});
    ASSERT_TRUE(lircd);
    ASSERT_TRUE(LineContaining(*lircd, "rctl lircd: listening on"));
    const int listener = Connect(socket);
    ASSERT_GE(listener, 0);

    // The flooder, a process of its own: VERSION without pause, reading every reply, until
    // told to stop; then it says how many replies it read and in how many seconds.
    int stop[2], result[2];
    ASSERT_EQ(pipe(stop), 0);
    ASSERT_EQ(pipe(result), 0);
    const pid_t flooder = fork();
    ASSERT_GE(flooder, 0);
    if (flooder == 0) {
        close(stop[1]);
        close(result[0]);
        const int fd = Connect(socket);
        std::string commands;
        for (int i = 0; i < 512; ++i)
            commands += "VERSION\n";
        long replies = 0;
        timespec begin{}, now{};
        clock_gettime(CLOCK_MONOTONIC, &begin);
        for (;;) {
            pollfd p[2] = {{fd, POLLIN | POLLOUT, 0}, {stop[0], POLLIN, 0}};
            poll(p, 2, 100);
            if (p[1].revents)
                break;
            if (p[0].revents & POLLOUT)
                send(fd, commands.data(), commands.size(), MSG_DONTWAIT | MSG_NOSIGNAL);
            char buffer[65536];
            const ssize_t n = recv(fd, buffer, sizeof buffer, MSG_DONTWAIT);
            if (n == 0)
                break;
            for (ssize_t i = 0; i + 3 < n; ++i)
                replies += std::memcmp(buffer + i, "END\n", 4) == 0;
        }
        clock_gettime(CLOCK_MONOTONIC, &now);
        const double seconds = (now.tv_sec - begin.tv_sec) + (now.tv_nsec - begin.tv_nsec) / 1e9;
        char text[64];
        const int length = std::snprintf(text, sizeof text, "%ld %.3f", replies, seconds);
        (void)!write(result[1], text, static_cast<size_t>(length));
        _exit(0);
    }
    close(stop[0]);
    close(result[1]);
    std::this_thread::sleep_for(500ms); // the flood is on

    for (int i = 0; i < 3; ++i)
        Press(0x05);
    const std::vector<std::string> got = ReadLines(listener, 3, 10s);
    close(stop[1]);
    char text[64] = {};
    (void)!read(result[0], text, sizeof text - 1);
    close(result[0]);
    waitpid(flooder, nullptr, 0);
    close(listener);

    EXPECT_EQ(got, std::vector<std::string>(3, "0000000000000005 00 KEY_5 Media_Remote"));
    long replies = 0;
    double seconds = 0;
    ASSERT_EQ(std::sscanf(text, "%ld %lf", &replies, &seconds), 2) << text;
    EXPECT_GT(replies, 0);
    // The flooder got no more than its share: a first burst of 100, then 100 a second.
    EXPECT_LE(replies, 100 + static_cast<long>(100 * seconds) + 50)
        << replies << " replies in " << seconds << " s";
    EXPECT_NE(Terminate(*lircd, "rctl lircd: ended after"), "");
}

TEST_F(BridgeTest, LircdAtItsDescriptorLimitRestsTheSocketAndServesItsClients)
{
    const std::string socket = std::string(std::getenv("IRR_RUNTIME_DIR")) + "/lircd";
    auto lircd = StartRctlWithErrors({"lircd", "--socket", socket, "--verbose"});
    ASSERT_TRUE(lircd);
    ASSERT_TRUE(LineContaining(*lircd, "rctl lircd: listening on"));

    // Room for two clients more: new descriptors take the lowest free numbers, the limit
    // bounds the numbers (those it has open above it stay open), and the last
    // kSpareDescriptors numbers below it are kept for the drivers.
    const std::vector<int> open = OpenDescriptors(lircd->Pid());
    int freeSeen = 0;
    int number = 0;
    for (; freeSeen < 2; ++number)
        freeSeen += !std::binary_search(open.begin(), open.end(), number);
    number += rctl::LircServer::kSpareDescriptors;
    rlimit limit{};
    ASSERT_EQ(prlimit(lircd->Pid(), RLIMIT_NOFILE, nullptr, &limit), 0) << std::strerror(errno);
    limit.rlim_cur = static_cast<rlim_t>(number);
    const size_t room = 2;
    ASSERT_EQ(prlimit(lircd->Pid(), RLIMIT_NOFILE, &limit, nullptr), 0) << std::strerror(errno);
    std::vector<int> clients;
    for (size_t i = 0; i < room + 3; ++i)
        clients.push_back(Connect(socket, SOCK_NONBLOCK));
    std::vector<std::string> seen;
    ASSERT_TRUE(LineContaining(*lircd, "no descriptor is left for a new client", &seen, 10s))
        << [&] {
               std::string all = "room " + std::to_string(room) + "; said:";
               for (const std::string &line : seen)
                   all += "\n" + line;
               return all;
           }();
    size_t connected = 0;
    for (const std::string &line : seen)
        connected += line.find(" connected (") != std::string::npos;
    EXPECT_EQ(connected, room);

    // It rests, it does not spin: well under a twentieth of the CPU over a second.
    const long before = CpuTicks(lircd->Pid());
    std::this_thread::sleep_for(1s);
    const long used = CpuTicks(lircd->Pid()) - before;
    EXPECT_LT(used, sysconf(_SC_CLK_TCK) / 20) << "ticks used in a second at the limit";

    // The clients it has get the keys.
    Press(0x05);
    for (size_t i = 0; i < room; ++i)
        EXPECT_EQ(ReadLines(clients[i], 1, 10s),
                  std::vector<std::string>{"0000000000000005 00 KEY_5 Media_Remote"})
            << "client " << i;

    // Two leave: two of those waiting come in and get the next key.
    close(clients[0]);
    close(clients[1]);
    for (int i = 0; i < 2; ++i)
        ASSERT_TRUE(LineContaining(*lircd, " connected (", nullptr, 10s));
    Press(0x05);
    int reached = 0;
    for (size_t i = room; i < clients.size(); ++i)
        reached += ReadLines(clients[i], 1, 2s).size() == 1;
    EXPECT_EQ(reached, 2);
    for (size_t i = 2; i < clients.size(); ++i)
        close(clients[i]);

    // Said once for the whole stretch at the limit.
    lircd->Kill(SIGTERM);
    std::string rest;
    while (auto line = lircd->ReadLine(10s))
        rest += *line + "\n";
    EXPECT_LE(irrtest::CountLines(rest, "no descriptor is left"), 1) << rest;
    EXPECT_EQ(irrtest::CountLines(rest, "rctl lircd: ended after"), 1) << rest;
}

TEST_F(BridgeTest, LircdNeverTakesTheSocketOfAProgramThatMayStillListen)
{
    // A program listening on the path with its queue full: connecting to it neither succeeds
    // nor is refused.
    const std::string socket = std::string(std::getenv("IRR_RUNTIME_DIR")) + "/lircd";
    const int owner = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    const sockaddr_un address = AddressOf(socket);
    ASSERT_EQ(bind(owner, reinterpret_cast<const sockaddr *>(&address), sizeof address), 0);
    ASSERT_EQ(listen(owner, 0), 0);
    std::vector<int> queued;
    for (int i = 0; i < 100; ++i) {
        const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
        const bool full =
            connect(fd, reinterpret_cast<const sockaddr *>(&address), sizeof address) != 0;
        if (full) {
            close(fd);
            break;
        }
        queued.push_back(fd);
    }
    struct stat before {};
    ASSERT_EQ(lstat(socket.c_str(), &before), 0);

    auto lircd = StartRctlWithErrors({"lircd", "--socket", socket});
    ASSERT_TRUE(lircd);
    const auto refused = LineContaining(*lircd, "rctl lircd:", nullptr, 10s);
    lircd->Kill(SIGTERM); // what a hung one would get
    const int status = lircd->Wait();
    ASSERT_TRUE(refused) << "rctl lircd said nothing: it waits on the full queue";
    EXPECT_NE(refused->find("may still listen on " + socket), std::string::npos) << *refused;
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 1) << status;
    struct stat after {};
    ASSERT_EQ(lstat(socket.c_str(), &after), 0) << "the other program's socket was removed";
    EXPECT_EQ(after.st_ino, before.st_ino);
    for (int fd : queued)
        close(fd);
    close(owner);
}

TEST_F(BridgeTest, LircdGoesOnServingWhenTheReaderOfItsOutputGoesAway)
{
    const std::string socket = std::string(std::getenv("IRR_RUNTIME_DIR")) + "/lircd";
    auto lircd = StartRctl({"lircd", "--socket", socket, "--verbose"});
    ASSERT_TRUE(lircd);
    ASSERT_TRUE(LineContaining(*lircd, "rctl lircd: listening on"));
    const int client = Connect(socket);
    ASSERT_GE(client, 0);
    ASSERT_TRUE(LineContaining(*lircd, "connected (1 now)"));
    lircd->CloseOutput(); // every verbose line from now on is written into a broken pipe

    Press(0x05);
    Press(0x05);
    EXPECT_EQ(ReadLines(client, 2, 10s),
              std::vector<std::string>(2, "0000000000000005 00 KEY_5 Media_Remote"));
    close(client);
    lircd->Kill(SIGTERM);
    const int status = lircd->Wait();
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0)
        << (WIFSIGNALED(status) ? "killed by signal " + std::to_string(WTERMSIG(status)) : "");
    EXPECT_FALSE(std::filesystem::exists(socket));
}

TEST_F(BridgeTest, AKeyAKilledBridgeLeftDownIsReleasedByTheNext)
{
    if (!test::XvfbServer::Installed())
        GTEST_SKIP() << "Xvfb is not installed";
    test::XvfbServer server;
    ASSERT_TRUE(server.started()) << server.error();
    irrtest::XKeyWindow window(server.display());
    ASSERT_TRUE(window.ok()) << window.error();
    setenv("DISPLAY", server.display().c_str(), 1);

    auto keys = StartRctl({"keys", "--backend", "x11"});
    ASSERT_TRUE(keys);
    ASSERT_TRUE(LineContaining(*keys, "go through x11"));
    std::thread held([&] { Press(0x10, 1000ms); });
    const auto first = window.Next(10s);
    ASSERT_TRUE(first);
    EXPECT_TRUE(first->pressed);
    keys->Kill(SIGKILL);
    keys->Wait();
    held.join();
    // Down still: the X server repeats it (presses, each with a release of its own).
    std::vector<irrtest::XKeyWindow::KeyEvent> repeats;
    const auto until = std::chrono::steady_clock::now() + 1500ms;
    while (std::chrono::steady_clock::now() < until) {
        if (auto event = window.Next(100ms))
            repeats.push_back(*event);
    }
    const auto presses = std::count_if(repeats.begin(), repeats.end(), [](const auto &e) {
        return e.pressed && e.keysym == uint32_t{XK_Up};
    });
    ASSERT_GE(presses, 2) << "the key was released by itself: " << Describe(repeats);

    auto next = StartRctl({"keys", "--backend", "x11"});
    ASSERT_TRUE(next);
    ASSERT_TRUE(LineContaining(*next, "go through x11"));
    const auto events = UntilQuiet(window);
    ASSERT_FALSE(events.empty());
    EXPECT_FALSE(events.back().pressed) << Describe(events);
    EXPECT_EQ(events.back().keysym, uint32_t{XK_Up});
    EXPECT_FALSE(window.Next(1s)) << "the key repeats still";
    EXPECT_NE(Terminate(*next, "rctl keys: ended after"), "");
}

TEST_F(BridgeTest, AKilledBridgesVirtualKeyboardTakesItsKeysAlong)
{
    if (access("/dev/uinput", W_OK) != 0)
        GTEST_SKIP() << "/dev/uinput cannot be written here (" << std::strerror(errno)
                     << "): the kernel's release of a removed keyboard's keys is not tried";
    auto keys = StartRctl({"keys", "--backend", "uinput"});
    ASSERT_TRUE(keys);
    const auto started = LineContaining(*keys, "virtual keyboard \"Media Remote\" at ");
    ASSERT_TRUE(started);
    const std::string node = started->substr(started->rfind(' ') + 1);
    const int fd = open(node.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    ASSERT_GE(fd, 0) << node << ": " << std::strerror(errno);
    libevdev *device = nullptr;
    ASSERT_EQ(libevdev_new_from_fd(fd, &device), 0);

    std::thread held([&] { Press(0x0C, 1500ms); });
    std::vector<int> values; // of KEY_VOLUMEUP
    bool killed = false;
    const auto end = std::chrono::steady_clock::now() + 10s;
    while (std::chrono::steady_clock::now() < end) {
        input_event ev;
        const int rc = libevdev_next_event(device, LIBEVDEV_READ_FLAG_NORMAL, &ev);
        if (rc == LIBEVDEV_READ_STATUS_SUCCESS && ev.type == EV_KEY && ev.code == KEY_VOLUMEUP)
            values.push_back(ev.value);
        else if (rc == -EAGAIN)
            std::this_thread::sleep_for(10ms);
        else if (rc == -ENODEV)
            break; // the device is gone
        if (!killed && !values.empty() && values.front() == 1) {
            keys->Kill(SIGKILL);
            keys->Wait();
            killed = true;
        }
    }
    held.join();
    libevdev_free(device);
    close(fd);
    ASSERT_TRUE(killed);
    ASSERT_FALSE(values.empty());
    EXPECT_EQ(values.back(), 0) << "the kernel did not release the key of the removed keyboard";
}

TEST_F(BridgeTest, ASecondBridgeOnADisplayIsRefusedAndTouchesNothing)
{
    if (!test::XvfbServer::Installed())
        GTEST_SKIP() << "Xvfb is not installed";
    test::XvfbServer server;
    ASSERT_TRUE(server.started()) << server.error();
    irrtest::XKeyWindow window(server.display());
    ASSERT_TRUE(window.ok()) << window.error();
    setenv("DISPLAY", server.display().c_str(), 1);

    auto first = StartRctl({"keys", "--backend", "x11"});
    ASSERT_TRUE(first);
    ASSERT_TRUE(LineContaining(*first, "go through x11"));

    const irrtest::RctlRun second = irrtest::RunRctl({"keys", "--backend", "x11"});
    EXPECT_EQ(second.exitCode, 1);
    EXPECT_NE(second.err.find("another rctl keys sends keys to X display " + server.display() +
                              " already"),
              std::string::npos)
        << second.err;

    // The first goes on with its keycodes: the red key (bound by it) arrives, once.
    Press(0x20);
    auto events = UntilQuiet(window);
    ASSERT_EQ(events.size(), 2u) << Describe(events);
    EXPECT_EQ(events[0].keysym, uint32_t{XF86XK_Red});
    const uint8_t red = events[0].keycode;
    EXPECT_EQ(window.KeysymOf(red), uint32_t{XF86XK_Red});

    // Once it has ended, the display is free for the next.
    EXPECT_NE(Terminate(*first, "rctl keys: ended after"), "");
    EXPECT_EQ(window.KeysymOf(red), 0u);
    auto third = StartRctl({"keys", "--backend", "x11"});
    ASSERT_TRUE(third);
    EXPECT_TRUE(LineContaining(*third, "go through x11"));
    EXPECT_NE(Terminate(*third, "rctl keys: ended after"), "");
}

// Waits until `rctl status` says the receiver runs in a process other than `pid`, on its port.
bool ReceiverMovedFrom(pid_t pid)
{
    const auto end = std::chrono::steady_clock::now() + 20s;
    while (std::chrono::steady_clock::now() < end) {
        const std::string out = irrtest::RunRctl({"status"}).out;
        const size_t at = out.find("receiver           process ");
        if (at != std::string::npos && out.find("(alive) on COM1", at) != std::string::npos &&
            std::atoi(out.c_str() + at + 27) != pid)
            return true;
        std::this_thread::sleep_for(100ms);
    }
    return false;
}

// The lines of `seen` that tell the receiver's presence.
int PresenceLines(const std::vector<std::string> &seen)
{
    return static_cast<int>(std::count_if(seen.begin(), seen.end(), [](const std::string &line) {
        return line.find("receiver on COM1") != std::string::npos;
    }));
}

TEST_F(BridgeTest, EveryLongRunningCommandSaysTheReceiverLostAndBack)
{
    if (!test::XvfbServer::Installed())
        GTEST_SKIP() << "Xvfb is not installed";
    test::XvfbServer server;
    ASSERT_TRUE(server.started()) << server.error();
    setenv("DISPLAY", server.display().c_str(), 1);
    // COM1 names a link, as /dev/serial/by-id names an adapter: unplugging closes the
    // pseudo-terminal behind it, plugging in again points the link at a new one.
    const std::string dir = std::getenv("IRR_RUNTIME_DIR");
    const std::string link = dir + "/adapter";
    auto adapter = std::make_unique<platform::PtyMaster>();
    ASSERT_EQ(symlink(adapter->peerPath().c_str(), link.c_str()), 0);
    ASSERT_EQ(irrtest::RunRctl({"settings", "set", "COM1", link}).exitCode, 0);

    // scancodes first: the receiver runs in its process.
    auto scancodes = StartRctl({"scancodes"});
    ASSERT_TRUE(scancodes && LineContaining(*scancodes, "the receiver runs here on COM1"));
    auto monitor = StartRctl({"monitor"});
    ASSERT_TRUE(monitor && LineContaining(*monitor, "rctl monitor: attached"));
    auto keys = StartRctl({"keys", "--backend", "x11"});
    ASSERT_TRUE(keys && LineContaining(*keys, "go through x11"));
    // lircd as a unit starts it: its output is the journal's, which takes the level in front.
    const std::string socket = dir + "/lircd";
    auto lircd = irrtest::ChildProcess::Start(
        {"/bin/sh", "-c", "JOURNAL_STREAM=$(stat -L -c %d:%i /proc/$$/fd/1) exec \"$0\" \"$@\"",
         RCTL_BINARY, "lircd", "--socket", socket});
    ASSERT_TRUE(lircd && LineContaining(*lircd, "rctl lircd: listening on"));
    struct Teller {
        irrtest::ChildProcess &process;
        std::string before; // what comes before the words
    };
    const Teller tellers[] = {
        {*scancodes, "  "}, {*monitor, "  "}, {*keys, "rctl keys: "}, {*lircd, "<4>rctl lircd: "}};
    const std::string lost = "receiver on COM1 (" + link + ") lost; waiting for it";
    const std::string back = "receiver on COM1 (" + link + ") back";

    adapter.reset();
    for (const Teller &t : tellers) {
        const auto line = LineContaining(t.process, lost);
        ASSERT_TRUE(line) << t.before;
        EXPECT_NE(line->find(t.before + lost), std::string::npos) << *line;
    }
    adapter = std::make_unique<platform::PtyMaster>();
    const std::string moved = link + ".new";
    ASSERT_EQ(symlink(adapter->peerPath().c_str(), moved.c_str()), 0);
    ASSERT_EQ(rename(moved.c_str(), link.c_str()), 0);
    for (const Teller &t : tellers) {
        const auto line = LineContaining(t.process, back);
        ASSERT_TRUE(line) << t.before;
        const std::string level = t.before == "<4>rctl lircd: " ? "<5>rctl lircd: " : t.before;
        EXPECT_NE(line->find(level + back), std::string::npos) << *line;
    }
    {
        simulator::SimulatedReceiver sim(*adapter);
        ASSERT_TRUE(sim.PressKey(0x05, 100ms));
    }
    EXPECT_TRUE(LineContaining(*scancodes, "key 0x05 pressed"));

    // The process running the receiver ends: another takes it over and finds the device, which
    // is no loss. The next unplug is the first thing said.
    const pid_t owner = scancodes->Pid();
    scancodes->Kill(SIGINT);
    EXPECT_TRUE(LineContaining(*scancodes, "closed the driver"));
    scancodes->Wait();
    ASSERT_TRUE(ReceiverMovedFrom(owner));
    adapter.reset();
    for (const Teller &t : std::span(tellers).subspan(1)) {
        std::vector<std::string> seen;
        EXPECT_TRUE(LineContaining(t.process, lost, &seen)) << t.before;
        EXPECT_EQ(PresenceLines(seen), 1) << t.before << ": " << ::testing::PrintToString(seen);
    }
    monitor->Kill(SIGINT);
    EXPECT_TRUE(LineContaining(*monitor, "monitor ended"));
    EXPECT_NE(Terminate(*keys, "rctl keys: ended after"), "");
    EXPECT_NE(Terminate(*lircd, "rctl lircd: ended after"), "");
    monitor->Wait();
    unlink(link.c_str());
}

// With nowhere to send the keys, the first line says what to do and the causes follow. The
// machine's own /dev/uinput decides what the automatic choice finds; a case it cannot show here
// is left out.
TEST_F(BridgeTest, NowhereToSendTheKeysSaysWhatToDo)
{
    unsetenv("DISPLAY");
    const bool uinputMissing = access("/dev/uinput", F_OK) != 0;
    const bool uinputWritable = access("/dev/uinput", W_OK) == 0;
    const std::string session = "run rctl keys in a graphical session (DISPLAY set)";
    struct Case {
        const char *backend;
        bool shown; // this machine shows it
        std::string fix;
        std::string why;
    };
    const Case cases[] = {
        {"x11", true, session, "no X display ($DISPLAY unset)"},
        {"auto", uinputMissing, session + ", or load the uinput module (sudo modprobe uinput)",
         "/dev/uinput: No such file or directory; no X display ($DISPLAY unset)"},
        {"auto", !uinputMissing && !uinputWritable, session + ", or ", "/dev/uinput: "},
    };
    for (const Case &c : cases) {
        if (!c.shown)
            continue;
        const irrtest::RctlRun run = irrtest::RunRctl({"keys", "--backend", c.backend});
        EXPECT_EQ(run.exitCode, 1) << c.backend;
        EXPECT_EQ(run.err.rfind("rctl keys: no keyboard for the keys: " + c.fix, 0), 0u)
            << c.backend << ": " << run.err;
        EXPECT_NE(run.err.find("\n  why: " + c.why), std::string::npos) << run.err;
    }
}

} // namespace
