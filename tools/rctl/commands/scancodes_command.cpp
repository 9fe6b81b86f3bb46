// SPDX-License-Identifier: MIT
// rctl scancodes: a client of the receiver driver that prints every key code word it receives
// and, where the receiver runs in this process, every pointer event the tick injects.
#include "tools/rctl/cli/command_line.h"
#include "tools/rctl/cli/permission_hint.h"
#include "tools/rctl/cli/watch_run.h"
#include "tools/rctl/cli/work_wait.h"
#include "tools/rctl/commands/commands.h"
#include "tools/rctl/commands/scancodes_pointer.h"
#include "tools/rctl/commands/scancodes_text.h"
#include "tools/rctl/drivers/busy_driver.h"
#include "tools/rctl/drivers/receiver_presence.h"
#include "tools/rctl/drivers/settings_warning.h"
#include "tools/rctl/drivers/status_snapshot.h"

#include "pembrix/pembrix.h"
#include "platform/messaging/window_messages.h"
#include "receiver/driver/driver.h"
#include "receiver/driver/shared_data.h"
#include "receiver/serial/serial_link.h"
#include "receiver/settings/settings.h"

#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <string>

namespace rctl {

namespace {

using Clock = std::chrono::steady_clock;

constexpr OptionSpec kOptions[] = {
    {"--count", 0, "N", "a value", "end after N lines of keys and pointer events"},
    {"--seconds", 0, "S", "a value", "end after S seconds"},
};
constexpr CommandSyntax kSyntax{"scancodes", kOptions};

void PrintUsage(FILE *out)
{
    std::fprintf(
        out, "usage: rctl scancodes [--count N | --seconds S]\n"
             "\n"
             "Opens the receiver driver with a window of its own and prints every key code word\n"
             "the driver sends (key code, pressed or released) and, while the receiver runs in\n"
             "this process (it does when this is the first open in the system, or when the\n"
             "process that ran it ended), every pointer event the driver injects, whatever the\n"
             "pointer backend. Ends on Ctrl-C (or SIGTERM) and closes the driver.\n"
             "\n");
    PrintOptionLines(out, kOptions);
    std::fprintf(
        out,
        "\n"
        "The receiver's port comes from the settings (see 'rctl settings get PortSearchOrder'\n"
        "and 'rctl settings set COM1 PATH'); the pointer backend from the PointerBackend value\n"
        "(see man irremote-settings). A simulated receiver: 'rctl simulate'.\n"
        "\n"
        "Exit status: 0 ended, 1 the driver could not be opened, 2 a usage error.\n");
}

// What the window procedure needs: when the watch began and how much it printed.
struct Watch {
    Clock::time_point start = Clock::now();
    uint64_t lines = 0;
};

int32_t ClientProc(uint32_t window, uint32_t message, uint32_t wParam, int32_t lParam, void *user)
{
    if (message != WM_WMD_SCANCODE)
        return platform::DefaultWindowProcedure(window, message, wParam, lParam);
    auto *watch = static_cast<Watch *>(user);
    std::printf("%s  %s\n", WatchTime(Clock::now() - watch->start).c_str(),
                DescribeKeyWord(wParam, static_cast<uint32_t>(lParam)).c_str());
    std::fflush(stdout);
    ++watch->lines;
    return 0;
}

// A failed open in one line: its cause and what to do.
const char *OpenFailure(int32_t result)
{
    // An empty search tries no port, and the start fails without a port's status.
    pembrix::PortSearchList ports{};
    if (result == WMD_ERR_INVALID && pembrix::PortSearchOrder(ports) == 0)
        return "PortSearchOrder is empty, so no port is tried; name the receiver's port, "
               "e.g. 'rctl settings set PortSearchOrder COM1'";
    switch (result) {
    case WMD_ERR_PORT:
        return "no port of the search could be opened; check 'rctl settings get "
               "PortSearchOrder', the COM names ('rctl settings list') and that no other "
               "program holds the port";
    case WMD_ERR_NODEVICE:
        return "a port opened but no receiver answered (DeviceAutoDetect is On); is the "
               "receiver plugged in?";
    case WMD_ERR_TABLE:
        return "the client table is full; close a client (see 'rctl status')";
    case WMD_ERR_BUSY:
        return "the driver's shared data stayed locked for a second";
    default:
        return "the driver could not start; is the runtime directory usable (see "
               "'rctl status')?";
    }
}

// After a failed start here: what to do first, in one line, when a port could not be opened;
// the ports the search tried and why each was not taken follow the cause.
void PrintPortFix(const pembrix::Receiver &receiver)
{
    for (const pembrix::PortAttempt &attempt : receiver.failedPortAttempts()) {
        if (attempt.failure == pembrix::PortAttempt::Failure::Open && attempt.error != 0) {
            std::fprintf(stderr, "rctl scancodes: %s\n",
                         PortOpenFix(attempt.devicePath, attempt.error).c_str());
            return;
        }
    }
}

void PrintPortAttempts(const pembrix::Receiver &receiver)
{
    for (const pembrix::PortAttempt &attempt : receiver.failedPortAttempts())
        std::fprintf(stderr, "  %s\n", pembrix::DescribePortAttempt(attempt).c_str());
}

void PrintHeader(uint32_t window, const DriverSnapshot &s)
{
    if (!s.busy.empty()) {
        std::printf("window %u opened the receiver driver\n", window);
        std::fprintf(stderr, "rctl scancodes: cannot show where the receiver runs: %s\n",
                     s.busy.c_str());
        return;
    }
    std::printf("window %u opened the receiver driver (open count %d)\n", window, s.openCount);
    if (s.receiverOwner == static_cast<int32_t>(getpid())) {
        std::printf("the receiver runs here on %s (%s); pointer backend %s\n", s.portName.c_str(),
                    s.devicePath.c_str(), s.pointerReason.c_str());
        std::fflush(stdout);
        const std::string hint = PointerPermissionHint(s.pointerBackend, s.pointerReason);
        if (!hint.empty())
            std::fprintf(stderr, "rctl scancodes: %s\n", hint.c_str());
    } else {
        std::printf("the receiver runs in process %d on %s; only its key code words show "
                    "here, pointer events where it runs\n",
                    s.receiverOwner, s.portName.c_str());
    }
    std::fflush(stdout);
}

void PrintPointerEvents(PointerEventLog &log, Watch &watch)
{
    log.Drain([&](const PointerEventLog::Entry &entry) {
        std::printf("%s  pointer %s\n", WatchTime(entry.at - watch.start).c_str(),
                    DescribePointerEvent(entry.event).c_str());
        ++watch.lines;
    });
    std::fflush(stdout);
}

} // namespace

int RunScancodes(int argc, char **argv)
{
    const CommandLine commandLine = ParseCommandLine(kSyntax, argc, argv);
    if (commandLine.result != ParseResult::Run)
        return HelpOrUsageError(kSyntax, commandLine, PrintUsage);
    StopLimits limits;
    if (std::string error; !ReadStopLimits(commandLine, &limits, &error))
        return UsageError(kSyntax.command, error);
    CatchStopSignals();

    pembrix::PembrixShared *shared = pembrix::ProcessShared();
    Watch watch;
    const uint32_t window =
        shared ? platform::CreateMessageWindow("rctl", "scancodes", ClientProc, &watch) : 0;
    if (window == 0) {
        std::fprintf(stderr, "rctl scancodes: the message service cannot be used; is the runtime "
                             "directory usable ($IRR_RUNTIME_DIR, else "
                             "$XDG_RUNTIME_DIR/irremote)?\n");
        return 1;
    }
    // Installed before the open, which may start the receiver here (as may, later, the end of
    // the process that runs it). Static, and made before the process's driver, which is torn
    // down first at exit: the tick may use the log until then.
    static PointerEventLog pointerLog;
    pembrix::Driver &driver = pembrix::ProcessDriver();
    driver.receiver().SetTickObserver(&pointerLog);
    WarnAboutUnusableSettings("scancodes");
    const int32_t opened = WmdOpenDriver(window);
    if (opened != WMD_OK) {
        const std::string busy = opened == WMD_ERR_BUSY
                                     ? DescribeBusyLock("receiver driver", shared->lock.Holder())
                                     : std::string(OpenFailure(opened));
        if (opened != WMD_ERR_BUSY)
            PrintPortFix(driver.receiver());
        std::fprintf(stderr, "rctl scancodes: cannot open the driver (%d): %s\n", opened,
                     busy.c_str());
        PrintPortAttempts(driver.receiver());
        platform::DestroyMessageWindow(window);
        return 1;
    }
    PrintHeader(window, TakeDriverSnapshot(*shared));

    watch.start = Clock::now();
    WorkWait work(limits, watch.start);
    std::string error;
    if (!work.ok(&error) || !work.Add(pointerLog.fd())) {
        std::fprintf(stderr, "rctl scancodes: %s\n",
                     error.empty() ? "cannot watch for pointer events" : error.c_str());
        WmdCloseDriver(window);
        platform::DestroyMessageWindow(window);
        return 1;
    }
    const std::unique_ptr<ReceiverPresence> presence = WatchReceiverPresence(work);
    while (!StopSignalled() && !LimitReached(limits, watch.lines, watch.start)) {
        work.WaitAndDispatch();
        PrintPointerEvents(pointerLog, watch);
        for (const PresenceChange &change : presence ? presence->Take() : PresenceChanges{}) {
            std::printf("%s  %s\n", WatchTime(Clock::now() - watch.start).c_str(),
                        DescribePresenceChange(change).c_str());
            std::fflush(stdout);
        }
    }

    const bool ranHere =
        TakeDriverSnapshot(*shared).receiverOwner == static_cast<int32_t>(getpid());
    WmdCloseDriver(window);
    PrintPointerEvents(pointerLog, watch);
    platform::DestroyMessageWindow(window);
    if (ranHere && TakeDriverSnapshot(*shared).openCount > 0)
        std::printf("other clients still have the driver open: the receiver went on in one of "
                    "their processes\n");
    std::printf("closed the driver after %llu lines", static_cast<unsigned long long>(watch.lines));
    if (pointerLog.lost() != 0)
        std::printf(" (%u pointer events not shown: printing fell behind)", pointerLog.lost());
    std::printf("\n");
    return 0;
}

} // namespace rctl
