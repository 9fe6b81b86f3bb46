// SPDX-License-Identifier: MIT
// Client process of bench_e2e_latency: opens the receiver driver with a window of its own and
// prints the monotonic arrival time of every pressed key code word, until it has seen `count`.
//   e2e_client <count>   prints "ready", then "pressed <code> <nanoseconds>" per press
#include "pembrix/pembrix.h"
#include "platform/messaging/window_messages.h"

#include <cstdio>
#include <cstdlib>
#include <ctime>

namespace {

int remaining = 0;

// Ends the client when the presses stop coming, so a benchmark that gave up never waits on it.
constexpr uint32_t kIdleTimer = 1;
constexpr uint32_t kIdleTimeoutMs = 10000;

int32_t ClientProc(uint32_t window, uint32_t message, uint32_t wParam, int32_t lParam, void *)
{
    if (message == platform::WM_TIMER && wParam == kIdleTimer) {
        platform::QuitMessageLoop(1);
        return 0;
    }
    if (message != WM_WMD_SCANCODE)
        return platform::DefaultWindowProcedure(window, message, wParam, lParam);
    platform::SetWindowTimer(window, kIdleTimer, kIdleTimeoutMs);
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC, &now);
    if (lParam & WMD_KEY_PRESSED) {
        std::printf("pressed %d %lld\n", lParam & 0xFF,
                    static_cast<long long>(now.tv_sec) * 1000000000LL + now.tv_nsec);
        std::fflush(stdout);
        if (--remaining == 0)
            platform::QuitMessageLoop(0);
    }
    return 0;
}

} // namespace

int main(int argc, char **argv)
{
    remaining = argc > 1 ? std::atoi(argv[1]) : 1;
    uint32_t window = platform::CreateMessageWindow("bench-client", "client", ClientProc);
    if (window == 0 || WmdOpenDriver(window) != WMD_OK) {
        std::printf("error cannot open the driver\n");
        return 1;
    }
    platform::SetWindowTimer(window, kIdleTimer, kIdleTimeoutMs);
    std::printf("ready\n");
    std::fflush(stdout);
    platform::RunMessageLoop();
    WmdCloseDriver(window);
    return 0;
}
