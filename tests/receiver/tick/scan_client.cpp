// SPDX-License-Identifier: MIT
// Helper process for the key broadcast tests: a client with windows that logs every key code
// word it receives.
//   scan_client <n>   creates n windows; prints "window <i> <handle>" for each, then "ready";
//                     then prints "scancode <i> <wParam> <lParam>" (hex) for each
//                     WM_WMD_SCANCODE its window i receives, until its standard input ends
#include "pembrix/pembrix.h"
#include "platform/messaging/window_messages.h"
#include "tests/support/app_loop.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <unistd.h>

namespace {

int32_t ClientProc(uint32_t window, uint32_t message, uint32_t wParam, int32_t lParam, void *user)
{
    if (message == WM_WMD_SCANCODE) {
        std::printf("scancode %d %04x %04x\n", static_cast<int>(reinterpret_cast<intptr_t>(user)),
                    wParam, static_cast<uint32_t>(lParam));
        std::fflush(stdout);
        return 0;
    }
    return platform::DefaultWindowProcedure(window, message, wParam, lParam);
}

} // namespace

int main(int argc, char **argv)
{
    const int n = argc > 1 ? std::atoi(argv[1]) : 1;
    for (int i = 0; i < n; ++i) {
        uint32_t window =
            platform::CreateMessageWindow("scan-client", "client", ClientProc,
                                          reinterpret_cast<void *>(static_cast<intptr_t>(i)));
        if (window == 0) {
            std::printf("error cannot create a window\n");
            return 1;
        }
        std::printf("window %d %u\n", i, window);
    }
    std::printf("ready\n");
    std::fflush(stdout);

    irrtest::RunLineLoop([](const std::string &) {});
    return 0;
}
