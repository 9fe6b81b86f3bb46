// SPDX-License-Identifier: MIT
// The bridges' own latency: from the command notice the remote control driver posts to the
// bridge's window to what a client of the bridge receives, in one run over the same presses.
//   lircd_line_latency_p50_us: to the line of rctl lircd read from a client's socket
//   keys_event_latency_p50_us: to the key event of rctl keys, seen by an X client (XTest under
//                              a private Xvfb) or read from the virtual keyboard (uinput)
// The bench is itself the application: it loads libravonel (the receiver runs in this process,
// on a pseudo-terminal a simulated receiver plays into) and runs the bridges' code, rctl keys'
// and rctl lircd's, with their clients reading on threads of their own. Runs in runtime and
// configuration directories of its own.
#include "bench/bench_support.h"
#include "bench/figure.h"
#include "platform/keyboard/keyboard_backend.h"
#include "platform/keyboard/uinput_keyboard.h"
#include "platform/messaging/window_messages.h"
#include "tests/support/x_key_window.h"
#include "tests/support/xvfb_server.h"
#include "tools/rctl/bridges/key_presser.h"
#include "tools/rctl/bridges/lirc_protocol.h"
#include "tools/rctl/bridges/lirc_server.h"
#include "tools/rctl/bridges/remote_bridge.h"
#include "tools/rctl/names/input_bindings.h"
#include "tools/rctl/names/keymap_names.h"
#include "tools/simulator/simulated_receiver.h"

#include <fcntl.h>
#include <linux/input.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

int Fail(const std::string &what)
{
    std::fprintf(stderr, "bench_bridges: %s\n", what.c_str());
    return 1;
}

// Times at which something arrived, from one thread to another.
class Arrivals {
public:
    void Note(Clock::time_point at)
    {
        std::lock_guard<std::mutex> lock(mutex_);
        times_.push_back(at);
    }
    std::vector<Clock::time_point> Times() const
    {
        std::lock_guard<std::mutex> lock(mutex_);
        return times_;
    }

private:
    mutable std::mutex mutex_;
    std::vector<Clock::time_point> times_;
};

// A client of the socket: stamps every line it reads, until `stop`.
void ReadLines(const std::string &path, Arrivals *lines, std::atomic<bool> *ready,
               const std::atomic<bool> *stop)
{
    const int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    path.copy(address.sun_path, sizeof address.sun_path - 1);
    if (connect(fd, reinterpret_cast<sockaddr *>(&address), sizeof address) != 0) {
        close(fd);
        return;
    }
    ready->store(true);
    char buffer[4096];
    while (!stop->load()) {
        pollfd p{fd, POLLIN, 0};
        if (poll(&p, 1, 50) <= 0)
            continue;
        const ssize_t n = read(fd, buffer, sizeof buffer);
        if (n <= 0)
            break;
        const Clock::time_point at = Clock::now();
        for (ssize_t i = 0; i < n; ++i) {
            if (buffer[i] == '\n')
                lines->Note(at);
        }
    }
    close(fd);
}

// An X client with a focused window: stamps every KeyPress, until `stop`.
void ReadXKeys(const std::string &display, Arrivals *presses, std::atomic<bool> *ready,
               const std::atomic<bool> *stop)
{
    irrtest::XKeyWindow window(display);
    if (!window.ok())
        return;
    ready->store(true);
    while (!stop->load()) {
        if (auto event = window.Next(50ms); event && event->pressed)
            presses->Note(event->at);
    }
}

// A reader of the virtual keyboard's device node: stamps every key press, until `stop`.
void ReadUinputKeys(const std::string &node, Arrivals *presses, std::atomic<bool> *ready,
                    const std::atomic<bool> *stop)
{
    const int fd = open(node.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return;
    ready->store(true);
    while (!stop->load()) {
        pollfd p{fd, POLLIN, 0};
        if (poll(&p, 1, 50) <= 0)
            continue;
        input_event events[16];
        const ssize_t n = read(fd, events, sizeof events);
        const Clock::time_point at = Clock::now();
        for (ssize_t i = 0; i < n / static_cast<ssize_t>(sizeof(input_event)); ++i) {
            if (events[i].type == EV_KEY && events[i].value == 1)
                presses->Note(at);
        }
    }
    close(fd);
}

// The median of the times from each notice to its arrival, in microseconds.
std::optional<double> MedianUs(const std::vector<Clock::time_point> &notices,
                               const std::vector<Clock::time_point> &arrivals)
{
    if (notices.empty() || arrivals.size() != notices.size())
        return std::nullopt;
    std::vector<double> us;
    for (size_t i = 0; i < notices.size(); ++i)
        us.push_back(std::chrono::duration<double, std::micro>(arrivals[i] - notices[i]).count());
    return bench::Percentile(us, 0.5);
}

} // namespace

int main(int argc, char **argv)
{
    const int presses = argc > 1 ? std::max(10, std::atoi(argv[1])) : 60;
    bench::DriverScratch scratch;
    if (!scratch.ok())
        return Fail("cannot create temporary directories or a pseudo-terminal");

    // The keys go to uinput where it can be written, else to a private X server.
    platform::KeyboardPlaces places;
    std::unique_ptr<test::XvfbServer> xvfb;
    if (access(places.uinputPath.c_str(), W_OK) != 0) {
        if (!test::XvfbServer::Installed())
            return Fail("neither /dev/uinput nor Xvfb can be used for the keys");
        xvfb = std::make_unique<test::XvfbServer>();
        if (!xvfb->started())
            return Fail("Xvfb: " + xvfb->error());
        places.display = xvfb->display();
    }

    std::string error;
    std::optional<rctl::RemoteLibrary> library = rctl::RemoteLibrary::Load(&error, RAVONEL_LIBRARY);
    if (!library)
        return Fail(error);
    const rctl::InputBindings bindings = rctl::InputBindings::From(rctl::DefaultKeymapSource());
    const std::string socketPath = std::string(std::getenv("IRR_RUNTIME_DIR")) + "/lircd";
    std::unique_ptr<rctl::LircServer> server = rctl::LircServer::Listen(
        socketPath, [](std::string_view) { return std::string(); }, &error);
    if (!server)
        return Fail(error);

    std::unique_ptr<platform::KeySink> sink;
    std::unique_ptr<rctl::KeyPresser> presser;
    Arrivals notices;
    auto onKey = [&](const rctl::RemoteKeyEvent &event, const rctl::RemoteBridge::Device &device,
                     int16_t mode) {
        const Clock::time_point at = Clock::now();
        const rctl::InputBinding *binding = bindings.Find(event.code, event.command, mode);
        if (presser)
            presser->Handle(event, binding);
        if (event.phase != rctl::KeyPhase::Released && binding != nullptr)
            server->Broadcast(rctl::LircLine(event.code, event.repeats, binding->button,
                                             rctl::OneWord(device.name)));
        if (event.phase == rctl::KeyPhase::Pressed)
            notices.Note(at);
    };
    rctl::RemoteBridge bridge(*library, onKey);
    if (!bridge.Attach("bench", &error))
        return Fail(error);
    platform::OpenedKeyboard keyboard =
        platform::OpenKeyboard("auto", places, bridge.devices().front().name, bindings.InputKeys());
    if (!keyboard.sink)
        return Fail("no keyboard: " + keyboard.reason);
    sink = std::move(keyboard.sink);
    presser = std::make_unique<rctl::KeyPresser>(*sink);

    std::atomic<bool> stop{false}, lineReady{false}, keysReady{false};
    Arrivals lines, keys;
    std::thread lineReader(ReadLines, socketPath, &lines, &lineReady, &stop);
    std::thread keyReader;
    if (auto *uinput = dynamic_cast<platform::UinputKeyboard *>(sink.get()))
        keyReader = std::thread(ReadUinputKeys, uinput->DeviceNode(), &keys, &keysReady, &stop);
    else
        keyReader = std::thread(ReadXKeys, *places.display, &keys, &keysReady, &stop);
    // The clients are ready, and the socket's client accepted, before the first press.
    const int messages = platform::ThreadMessageFd();
    const Clock::time_point deadline = Clock::now() + 10s;
    while (!(lineReady.load() && keysReady.load() && server->Clients() > 0) &&
           Clock::now() < deadline) {
        if (server->Wait(messages, 10))
            platform::DispatchMessages(0);
    }
    if (server->Clients() == 0 || !keysReady.load()) {
        stop.store(true);
        lineReader.join();
        keyReader.join();
        return Fail("the clients of the bridges could not start");
    }

    // Digits 5 and 6 in turn, each held 100 ms: a press and a release, no auto-repeat.
    std::atomic<bool> played{false};
    std::thread player([&] {
        simulator::SimulatedReceiver receiver(scratch.line());
        for (int i = 0; i < presses; ++i) {
            receiver.PressKey(i % 2 ? 0x06 : 0x05, 100ms);
            receiver.Pause(150ms);
        }
        played.store(true);
    });
    Clock::time_point quietSince = Clock::now();
    while (!played.load() || Clock::now() - quietSince < 500ms) {
        if (server->Wait(messages, 20))
            platform::DispatchMessages(0);
        if (!played.load())
            quietSince = Clock::now();
    }
    player.join();
    stop.store(true);
    lineReader.join();
    keyReader.join();
    presser->ReleaseAll();

    const std::vector<Clock::time_point> noticeTimes = notices.Times();
    std::printf("presses played: %d; notices: %zu; lines read: %zu; key presses seen: %zu "
                "(keys through %s)\n",
                presses, noticeTimes.size(), lines.Times().size(), keys.Times().size(),
                keyboard.reason.c_str());
    const std::optional<double> lineUs = MedianUs(noticeTimes, lines.Times());
    const std::optional<double> keyUs = MedianUs(noticeTimes, keys.Times());
    if (!lineUs || !keyUs)
        return Fail("a press was lost on its way: the counts above differ");
    bench::PrintFigure("lircd_line_latency_p50_us", *lineUs, "us");
    bench::PrintFigure("keys_event_latency_p50_us", *keyUs, "us");
    return 0;
}
