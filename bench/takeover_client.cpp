// SPDX-License-Identifier: MIT
// Client process of bench_takeover: opens the receiver driver with a window of its own and
// prints every key code word with its monotonic arrival time, until it is killed.
//   takeover_client   prints "ready", then "key <word in hex> <nanoseconds>" per word
#include "pembrix/pembrix.h"
#include "platform/messaging/window_messages.h"

#include <cstdio>
#include <ctime>

namespace {

int32_t ClientProc(uint32_t window, uint32_t message, uint32_t wParam, int32_t lParam, void *)
{
    if (message != WM_WMD_SCANCODE)
        return platform::DefaultWindowProcedure(window, message, wParam, lParam);
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC, &now);
    std::printf("key %04x %lld\n", static_cast<unsigned>(lParam) & 0xFFFF,
                static_cast<long long>(now.tv_sec) * 1000000000LL + now.tv_nsec);
    std::fflush(stdout);
    return 0;
}

} // namespace

int main()
{
    const uint32_t window = platform::CreateMessageWindow("bench-client", "client", ClientProc);
    if (window == 0 || WmdOpenDriver(window) != WMD_OK) {
        std::printf("error cannot open the driver\n");
        return 1;
    }
    std::printf("ready\n");
    std::fflush(stdout);
    platform::RunMessageLoop();
    return 0;
}
