// SPDX-License-Identifier: MIT
// Application process of bench_e2e_command: linked with libravonel (attached before main, on
// the main thread, which dispatches in a poll loop beside its standard input).
//   prints "open <result>" and "ready"; then, on its input:
//   register     command notices of the first device, every mode; each pressed command then
//                prints "pressed <command> <monotonic ns>"
//   setmode N    N calls of _DrvRCTLSetMode, modes 1 to 3 in turn: "setmode <median us>"
// End of input: exit, which detaches.
#include "platform/platform.h"
#include "ravonel/ravonel.h"
#include "tests/support/app_loop.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <string>
#include <vector>

namespace {

constexpr uint32_t kCommandMessage = IRR_WM_USER + 100;

long long NowNs()
{
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC, &now);
    return static_cast<long long>(now.tv_sec) * 1000000000LL + now.tv_nsec;
}

int32_t AppProc(uint32_t window, uint32_t message, uint32_t wParam, int32_t lParam, void *)
{
    if (message != kCommandMessage)
        return irr_default_proc(window, message, wParam, lParam);
    if (wParam & RCTL_PRESSED) {
        const long long at = NowNs();
        std::printf("pressed %u %lld\n", wParam & 0x7FFF, at);
        std::fflush(stdout);
    }
    return 0;
}

void Command(const std::string &line, uint32_t window)
{
    if (line == "register") {
        uint32_t device = 0, value = 0;
        const int32_t result =
            _DrvRCTLEnumDevices(&device) == RCTL_OK
                ? _DrvRCTLEnableDeviceNotif(device, window, kCommandMessage, RCTL_NOTIFY_COMMAND,
                                            RCTL_MODE_ANY, &value)
                : RCTL_ERR_NODEVICE;
        std::printf("registered %d\n", result);
    } else if (line.rfind("setmode ", 0) == 0) {
        const int calls = std::max(1, std::atoi(line.c_str() + 8));
        std::vector<double> us;
        for (int i = 0; i < calls; ++i) {
            const long long start = NowNs();
            _DrvRCTLSetMode(0, 1 + i % 3);
            us.push_back(static_cast<double>(NowNs() - start) / 1e3);
        }
        std::sort(us.begin(), us.end());
        std::printf("setmode %.3f\n", us[us.size() / 2]);
    } else {
        std::printf("error unknown command\n");
    }
    std::fflush(stdout);
}

} // namespace

int main()
{
    const uint32_t window = irr_create_window("bench-app", "app", AppProc, nullptr);
    std::printf("open %d\nready\n", _DrvRCTLOpen());
    std::fflush(stdout);
    irrtest::RunLineLoop([&](const std::string &line) { Command(line, window); });
    return 0;
}
