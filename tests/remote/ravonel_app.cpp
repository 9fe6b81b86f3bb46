// SPDX-License-Identifier: MIT
// Helper process for the library's tests: an application of the remote control driver, steered
// by lines on its standard input, with its own poll loop on the message service's descriptor.
//   ravonel_app                 linked with libravonel: attached before main
//   ravonel_app --dlopen PATH   loads the library at PATH itself (on the main thread)
//   ravonel_app --dlopen-on-thread PATH   loads it on a thread that ends at once, and with it
//                               the driver window (an application that got this wrong)
// Prints "open <_DrvRCTLOpen>" and "ready". Notices to its window print as
// "command <wParam hex> <lParam>", "mode <wParam> <lParam>", "device <wParam> <lParam>",
// "speed <wParam> <lParam>". Commands, each answered with one line:
//   register FILTER      command (kind 0) and mode (kind 2) registrations on the first device,
//                        user values 10 and 20: "registered <r0> <r2>"
//   global               device (16) and speed (17) registrations: "global <r16> <r17>"
//   setmode M            _DrvRCTLSetMode: "setmode <r>"
//   getmode              "getmode <r> <mode>"
//   ordinals             each ordinal against its function: "ordinals <matching of 14>"
//   hammer MS            three threads call the exports for MS ms: "hammered <calls>"
//   fork-exit            a thread forks a child that calls exit: "forked <its status>"
//   exit-on-thread       a second thread calls exit(0) while this one dispatches: "exiting"
//   dlclose-on-thread    (--dlopen) a second thread unloads the library: "dlclosed"
//   ping                 "pong"
// End of input: exit(0) on the main thread.
#include "platform/platform.h"
#include "ravonel/ravonel.h"
#include "tests/support/app_loop.h"

#include <atomic>
#include <chrono>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <dlfcn.h>
#include <mutex>
#include <string>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace {

constexpr uint32_t kCommandMessage = IRR_WM_USER + 100;
constexpr uint32_t kModeMessage = IRR_WM_USER + 101;
constexpr uint32_t kDeviceMessage = IRR_WM_USER + 102;
constexpr uint32_t kSpeedMessage = IRR_WM_USER + 103;

// The fourteen functions, from the linked library or from dlsym.
struct Rctl {
    decltype(&_DrvRCTLOpen) open;
    decltype(&_DrvRCTLClose) close;
    decltype(&_DrvRCTLEnumDevices) enumDevices;
    decltype(&_DrvRCTLGetInfo) getInfo;
    decltype(&_DrvRCTLGetDeviceInfo) getDeviceInfo;
    decltype(&_DrvRCTLSetInfo) setInfo;
    decltype(&_DrvRCTLSetDeviceInfo) setDeviceInfo;
    decltype(&_DrvRCTLEnableNotif) enableNotif;
    decltype(&_DrvRCTLEnableDeviceNotif) enableDeviceNotif;
    decltype(&_DrvRCTLDisableNotif) disableNotif;
    decltype(&_DrvRCTLUseCount) useCount;
    decltype(&_DrvRCTLCommand) command;
    decltype(&_DrvRCTLGetMode) getMode;
    decltype(&_DrvRCTLSetMode) setMode;
    const RctlProc *ordinals;
};

Rctl rctl;
void *library = nullptr;
std::mutex printLock;
bool forkedChild = false;

void Say(const char *format, ...)
{
    std::lock_guard lock(printLock);
    va_list args;
    va_start(args, format);
    std::vprintf(format, args);
    va_end(args);
    std::fputc('\n', stdout);
    std::fflush(stdout);
}

#ifdef RAVONEL_APP_LINKED
bool Bind(const char *)
{
    rctl = {&_DrvRCTLOpen,          &_DrvRCTLClose,         &_DrvRCTLEnumDevices,
            &_DrvRCTLGetInfo,       &_DrvRCTLGetDeviceInfo, &_DrvRCTLSetInfo,
            &_DrvRCTLSetDeviceInfo, &_DrvRCTLEnableNotif,   &_DrvRCTLEnableDeviceNotif,
            &_DrvRCTLDisableNotif,  &_DrvRCTLUseCount,      &_DrvRCTLCommand,
            &_DrvRCTLGetMode,       &_DrvRCTLSetMode,       RctlOrdinalTable};
    return true;
}
#else
template <typename F>
void Find(F *function, const char *name)
{
    *function = reinterpret_cast<F>(dlsym(library, name));
}

bool Bind(const char *path)
{
    library = dlopen(path, RTLD_NOW | RTLD_LOCAL);
    if (library == nullptr) {
        Say("error %s", dlerror());
        return false;
    }
    Find(&rctl.open, "_DrvRCTLOpen");
    Find(&rctl.close, "_DrvRCTLClose");
    Find(&rctl.enumDevices, "_DrvRCTLEnumDevices");
    Find(&rctl.getInfo, "_DrvRCTLGetInfo");
    Find(&rctl.getDeviceInfo, "_DrvRCTLGetDeviceInfo");
    Find(&rctl.setInfo, "_DrvRCTLSetInfo");
    Find(&rctl.setDeviceInfo, "_DrvRCTLSetDeviceInfo");
    Find(&rctl.enableNotif, "_DrvRCTLEnableNotif");
    Find(&rctl.enableDeviceNotif, "_DrvRCTLEnableDeviceNotif");
    Find(&rctl.disableNotif, "_DrvRCTLDisableNotif");
    Find(&rctl.useCount, "_DrvRCTLUseCount");
    Find(&rctl.command, "_DrvRCTLCommand");
    Find(&rctl.getMode, "_DrvRCTLGetMode");
    Find(&rctl.setMode, "_DrvRCTLSetMode");
    rctl.ordinals = static_cast<const RctlProc *>(dlsym(library, "RctlOrdinalTable"));
    return true;
}
#endif

int32_t AppProc(uint32_t window, uint32_t message, uint32_t wParam, int32_t lParam, void *)
{
    switch (message) {
    case kCommandMessage:
        Say("command %04x %d", wParam, lParam);
        return 0;
    case kModeMessage:
        Say("mode %u %d", wParam, lParam);
        return 0;
    case kDeviceMessage:
        Say("device %u %d", wParam, lParam);
        return 0;
    case kSpeedMessage:
        Say("speed %u %d", wParam, lParam);
        return 0;
    default:
        return irr_default_proc(window, message, wParam, lParam);
    }
}

uint32_t FirstDevice()
{
    uint32_t device = 0;
    return rctl.enumDevices(&device) == RCTL_OK ? device : 0;
}

int CountMatchingOrdinals()
{
    const RctlProc functions[] = {reinterpret_cast<RctlProc>(rctl.open),
                                  reinterpret_cast<RctlProc>(rctl.close),
                                  reinterpret_cast<RctlProc>(rctl.enumDevices),
                                  reinterpret_cast<RctlProc>(rctl.getInfo),
                                  reinterpret_cast<RctlProc>(rctl.getDeviceInfo),
                                  reinterpret_cast<RctlProc>(rctl.setInfo),
                                  reinterpret_cast<RctlProc>(rctl.setDeviceInfo),
                                  reinterpret_cast<RctlProc>(rctl.enableNotif),
                                  reinterpret_cast<RctlProc>(rctl.enableDeviceNotif),
                                  reinterpret_cast<RctlProc>(rctl.disableNotif),
                                  reinterpret_cast<RctlProc>(rctl.useCount),
                                  reinterpret_cast<RctlProc>(rctl.command),
                                  reinterpret_cast<RctlProc>(rctl.getMode),
                                  reinterpret_cast<RctlProc>(rctl.setMode)};
    int matching = 0;
    for (int i = 0; i < RCTL_ORDINAL_COUNT; ++i)
        matching +=
            rctl.ordinals != nullptr && functions[i] != nullptr && rctl.ordinals[i] == functions[i];
    return matching;
}

// Every export, over and over, as an application's worker threads might call them while the
// window thread handles keys and timers.
long Hammer(uint32_t window, int ms, int seed)
{
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
    long calls = 0;
    while (std::chrono::steady_clock::now() < end) {
        uint32_t device = 0;
        if (rctl.enumDevices(&device) == RCTL_OK) {
            char name[RCTL_DEVICE_NAME_SIZE];
            rctl.getDeviceInfo(device, RCTL_DEVINFO_NAME, name);
            int32_t percent = (seed + static_cast<int>(calls)) % 200;
            rctl.setDeviceInfo(device, RCTL_DEVINFO_DELAYPERCENT, &percent);
            uint32_t handle = 7;
            if (rctl.enableDeviceNotif(device, window, kCommandMessage + 10, 0, RCTL_MODE_ANY,
                                       &handle) == RCTL_OK)
                rctl.disableNotif(handle);
            uint32_t count = 0;
            rctl.useCount(device, RCTL_MODE_ANY, &count);
            int16_t mode = 0;
            rctl.getMode(device, &mode);
            rctl.command(device, 1, 2);
        }
        uint32_t value = 0;
        rctl.getInfo(RCTL_INFO_VERSION, &value);
        rctl.open();
        if (calls % 1000 == 0) // each is a notice to print: a few hundred in all
            rctl.setMode(0, 1 + (seed + static_cast<int>(calls / 1000)) % 3);
        calls += 10;
    }
    return calls;
}

void Command(const std::string &line, uint32_t window)
{
    char word[32] = {};
    long number = 0;
    if (std::sscanf(line.c_str(), "register %li", &number) == 1) {
        const uint32_t device = FirstDevice();
        uint32_t commandValue = 10, modeValue = 20;
        const int32_t r0 = rctl.enableDeviceNotif(device, window, kCommandMessage, 0,
                                                  static_cast<uint32_t>(number), &commandValue);
        const int32_t r2 = rctl.enableDeviceNotif(device, window, kModeMessage, 2, 0, &modeValue);
        Say("registered %d %d", r0, r2);
    } else if (line == "global") {
        uint32_t deviceValue = 16, speedValue = 17;
        const int32_t r16 = rctl.enableNotif(window, kDeviceMessage, 16, &deviceValue);
        const int32_t r17 = rctl.enableNotif(window, kSpeedMessage, 17, &speedValue);
        Say("global %d %d", r16, r17);
    } else if (std::sscanf(line.c_str(), "setmode %li", &number) == 1) {
        Say("setmode %d", rctl.setMode(0, static_cast<int32_t>(number)));
    } else if (line == "getmode") {
        int16_t mode = 0;
        const int32_t result = rctl.getMode(FirstDevice(), &mode);
        Say("getmode %d %d", result, mode);
    } else if (line == "ordinals") {
        Say("ordinals %d", CountMatchingOrdinals());
    } else if (std::sscanf(line.c_str(), "hammer %li", &number) == 1) {
        std::atomic<long> calls{0};
        std::vector<std::thread> threads;
        for (int i = 0; i < 3; ++i)
            threads.emplace_back([&, i] { calls += Hammer(window, static_cast<int>(number), i); });
        // The window thread keeps handling keys, repeats and mode messages meanwhile.
        const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(number);
        while (std::chrono::steady_clock::now() < end)
            irr_dispatch(10);
        for (std::thread &t : threads)
            t.join();
        Say("hammered %ld", calls.load());
    } else if (line == "fork-exit") {
        // Forked from a thread of no window: the child inherits no queue of the message
        // service, so only the library's own detach (in a process that never attached) runs.
        int status = -1;
        std::fflush(stdout);
        std::thread([&] {
            const pid_t child = fork();
            if (child == 0) {
                forkedChild = true;
                std::exit(0);
            }
            waitpid(child, &status, 0);
        }).join();
        Say("forked %d", status);
    } else if (line == "exit-on-thread") {
        Say("exiting");
        std::thread([] { std::exit(0); }).detach();
    } else if (line == "dlclose-on-thread") {
        std::thread([] {
            const int result = library != nullptr ? dlclose(library) : -1;
            library = nullptr;
            Say(result == 0 ? "dlclosed" : "error dlclose");
        }).detach();
    } else if (line == "ping") {
        Say("pong");
    } else if (std::sscanf(line.c_str(), "%31s", word) == 1) {
        Say("error unknown command '%s'", word);
    }
}

} // namespace

// LeakSanitizer's hook: a forked child holds its parent's other threads' records, which it
// would take for leaks.
extern "C" int __lsan_is_turned_off();
extern "C" int __lsan_is_turned_off()
{
    return forkedChild ? 1 : 0;
}

int main(int argc, char **argv)
{
    const bool onThread = argc > 2 && std::strcmp(argv[1], "--dlopen-on-thread") == 0;
    const char *path =
        argc > 2 && (onThread || std::strcmp(argv[1], "--dlopen") == 0) ? argv[2] : nullptr;
    bool bound = false;
    if (onThread)
        std::thread([&] { bound = Bind(path); }).join();
    else
        bound = Bind(path);
    if (!bound)
        return 1;
    const uint32_t window = irr_create_window("ravonel-app", "app", AppProc, nullptr);
    Say("open %d", rctl.open());
    Say("ready");

    irrtest::RunLineLoop([&](const std::string &line) { Command(line, window); });
    return 0;
}
