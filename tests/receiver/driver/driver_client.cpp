// SPDX-License-Identifier: MIT
// Helper process for the driver tests: a client of the receiver driver, as an application
// would be one, steered by lines on its standard input.
//   driver_client [standby]   creates a client window (and, with "standby", the standby
//                             program's window); prints "window <handle>", then "ready"
// Commands: "open", "close" (print "open <result>", "closed <result>"), "owner" (prints
// "owner <0|1>": whether the receiver runs in this process, started), "pointer" (prints
// "pointer <n>" and one "event <flags> <dx> <dy>" per injected event when the recorder is in
// use), "exit" (a clean exit without closing: the process's destructors run), "loop <seed>"
// (opens and closes over and over, a random 0-30 ms apart, printing nothing) and "pause" (ends
// the loop after the operation under way; prints "paused open" or "paused closed"). Received
// messages print "scancode <wParam> <lParam>" (hex) and "activity". End of input: exit without
// closing, as a process that dies would.
#include "pembrix/pembrix.h"
#include "platform/messaging/window_messages.h"
#include "platform/pointer/recording_pointer_sink.h"
#include "receiver/driver/driver.h"
#include "receiver/driver/shared_data.h"
#include "tests/support/app_loop.h"

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <poll.h>
#include <random>
#include <string>
#include <unistd.h>

namespace {

int32_t ClientProc(uint32_t window, uint32_t message, uint32_t wParam, int32_t lParam, void *)
{
    if (message == WM_WMD_SCANCODE) {
        std::printf("scancode %04x %04x\n", wParam, static_cast<uint32_t>(lParam));
        std::fflush(stdout);
        return 0;
    }
    if (message == WM_WMD_ACTIVITY) {
        std::printf("activity\n");
        std::fflush(stdout);
        return 0;
    }
    return platform::DefaultWindowProcedure(window, message, wParam, lParam);
}

void PrintPointer()
{
    const auto *recorder = dynamic_cast<const platform::RecordingPointerSink *>(
        pembrix::ProcessDriver().pointer().sink.get());
    if (recorder == nullptr) {
        std::printf("pointer none\n");
        return;
    }
    auto events = recorder->Events();
    std::printf("pointer %zu\n", events.size());
    for (const auto &e : events)
        std::printf("event %d %d %x %x\n", e.dx, e.dy, e.pressed, e.released);
}

// The open-and-close loop of the kill tests.
struct Loop {
    bool running = false;
    bool open = false;
    std::mt19937 random;
    std::chrono::steady_clock::time_point next;

    void Schedule()
    {
        next = std::chrono::steady_clock::now() + std::chrono::milliseconds(random() % 31);
    }
    // Milliseconds until the next operation, for poll(); -1 while the loop is paused.
    int Timeout() const
    {
        if (!running)
            return -1;
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
            next - std::chrono::steady_clock::now());
        return left.count() < 0 ? 0 : static_cast<int>(left.count());
    }
    void Step(uint32_t window)
    {
        if (!running || std::chrono::steady_clock::now() < next)
            return;
        if (open)
            open = WmdCloseDriver(window) != WMD_OK;
        else
            open = WmdOpenDriver(window) == WMD_OK;
        Schedule();
    }
};

Loop loop;

void Command(const std::string &line, uint32_t window)
{
    if (line.rfind("loop ", 0) == 0) {
        loop.random.seed(static_cast<uint32_t>(std::stoul(line.substr(5))));
        loop.running = true;
        loop.Schedule();
        return;
    } else if (line == "pause") {
        loop.running = false;
        std::printf("paused %s\n", loop.open ? "open" : "closed");
    } else if (line == "exit") {
        std::exit(0);
    } else if (line == "open") {
        const int32_t result = WmdOpenDriver(window);
        loop.open = loop.open || result == WMD_OK;
        std::printf("open %d\n", result);
    } else if (line == "close") {
        const int32_t result = WmdCloseDriver(window);
        loop.open = loop.open && result != WMD_OK;
        std::printf("closed %d\n", result);
    } else if (line == "owner") {
        const pembrix::PembrixShared *shared = pembrix::ProcessShared();
        // Named and started: a receiver taking over is named before it has started.
        const bool runs = shared && shared->ReceiverOwner.load() == getpid() &&
                          shared->ReceiverWaiting.load(std::memory_order_acquire) == 0;
        std::printf("owner %d\n", runs ? 1 : 0);
    } else if (line == "pointer") {
        PrintPointer();
    } else {
        std::printf("error unknown command '%s'\n", line.c_str());
    }
    std::fflush(stdout);
}

} // namespace

int main(int argc, char **argv)
{
    uint32_t window = platform::CreateMessageWindow("driver-client", "client", ClientProc);
    if (argc > 1 && std::strcmp(argv[1], "standby") == 0)
        platform::CreateMessageWindow("IStandby", "Standby", ClientProc);
    std::printf("window %u\nready\n", window);
    std::fflush(stdout);

    irrtest::RunLineLoop([window](const std::string &line) { Command(line, window); },
                         [window] {
                             loop.Step(window);
                             return loop.Timeout();
                         });
    _exit(0); // the input ended: like a process that dies, no close, no clean-up
}
