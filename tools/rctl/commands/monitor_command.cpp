// SPDX-License-Identifier: MIT
// rctl monitor: an application of the remote control driver. It loads libravonel as any
// application does, registers a window of its own for every device's commands and modes and
// for device and speed changes, and prints each notice as it arrives.
#include "tools/rctl/cli/command_line.h"
#include "tools/rctl/cli/watch_run.h"
#include "tools/rctl/cli/work_wait.h"
#include "tools/rctl/commands/commands.h"
#include "tools/rctl/commands/monitor_text.h"
#include "tools/rctl/drivers/busy_driver.h"
#include "tools/rctl/drivers/receiver_presence.h"
#include "tools/rctl/drivers/remote_attach.h"
#include "tools/rctl/drivers/remote_library.h"
#include "tools/rctl/names/keymap_names.h"
#include "tools/rctl/names/loaded_keymap.h"

#include "platform/messaging/window_messages.h"
#include "remote/library/rctl_shared.h"

#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <set>
#include <string>

namespace rctl {

namespace {

using Clock = std::chrono::steady_clock;

// The messages the driver posts to the monitor's window, one per kind of registration.
constexpr uint32_t kKeyWordMessage = platform::WM_USER + 200;
// Each registration gets its own number because MonitorProc tells the notices apart by message
// alone. This one is not registered under --keywords.
constexpr uint32_t kCommandMessage = platform::WM_USER + 201;
constexpr uint32_t kModeMessage = platform::WM_USER + 202;
// Besides being printed, an arrival under this number makes the monitor register on the new
// device.
constexpr uint32_t kDeviceMessage = platform::WM_USER + 203;
constexpr uint32_t kSpeedMessage = platform::WM_USER + 204;

// --count and --seconds are read by ReadStopLimits, the other options in RunMonitor.
constexpr OptionSpec kOptions[] = {
    {"--names", 0, "FILE", "a value",
     "key and mode names from this keymap source (default: the source\n"
     "beside the keymap the driver loads, else the default keymap's);\n"
     "not shown when it does not compile to the loaded keymap"},
    {"--keywords", 0, {}, {}, "show the key code words the driver translates, not the commands"},
    {"--mode", 0, "M", "a value",
     "register with mode filter M (a mode id or name): commands only\n"
     "while the device is in that mode (default: every mode)"},
    {"--count", 0, "N", "a value", "end after N notices"},
    {"--seconds", 0, "S", "a value", "end after S seconds"},
};
constexpr CommandSyntax kSyntax{"monitor", kOptions};

void PrintUsage(FILE *out)
{
    std::fprintf(
        out, "usage: rctl monitor [--names FILE.toml] [--keywords] [--mode M]\n"
             "                    [--count N | --seconds S]\n"
             "\n"
             "An application of the remote control driver: loads libravonel as any application\n"
             "does (attaching this process: a slot, the receiver driver opened, the devices with\n"
             "their keymaps) and registers a window of its own on every device for commands and\n"
             "modes, and for device arrivals and removals and speed changes. Prints each notice\n"
             "as it arrives: the time, the device, the key and its command with the names the\n"
             "keymap source gives them, pressed, repeat (auto-repeat of a held key) or released;\n"
             "mode selections; devices that come and go. Ends on Ctrl-C (or SIGTERM).\n"
             "\n");
    PrintOptionLines(out, kOptions);
    std::fprintf(out,
                 "\n"
                 "Exit status: 0 ended, 1 the driver could not be attached, 2 a usage error.\n");
}

// What the window procedure needs.
struct Monitor {
    // This pointer and the next are borrowed from locals of RunMonitor, and must be set before the
    // window can receive a notice.
    const RemoteLibrary *library = nullptr;
    NoticeText *text = nullptr;
    uint32_t window = 0;
    // Wider than a mode so that RCTL_FILTER_KEYWORD can be combined with it.
    uint32_t filter = RCTL_MODE_ANY;
    bool keyWords = false;
    std::set<uint32_t> devices; // handles registered on
    // Set again just before the loop, so the times printed leave out attaching and registering.
    Clock::time_point start = Clock::now();
    // Compared with the --count limit after each wait.
    uint64_t notices = 0;
};

// A line stamped with the time since the start, not counted as a notice.
void PrintStamped(const Monitor &monitor, const std::string &line)
{
    // Flushed line by line, so a reader on a pipe sees each notice when it arrives.
    std::printf("%s  %s\n", WatchTime(Clock::now() - monitor.start).c_str(), line.c_str());
    std::fflush(stdout);
}

// Counts towards --count, which PrintStamped does not. The line announcing a newly registered
// device comes through here as well, so an arrival with one new device adds two.
void Print(Monitor &monitor, const std::string &line)
{
    PrintStamped(monitor, line);
    ++monitor.notices;
}

// Registers on every device not registered on yet; the user value of each registration is the
// device's index, so that the notice names its device.
void RegisterDevices(Monitor &monitor, bool announce)
{
    const RemoteLibrary &rl = *monitor.library;
    uint32_t device = 0;
    // Enumeration starts from handle 0, hands each handle back to get the next one, and ends at
    // the first result other than RCTL_OK.
    for (int32_t r = rl.EnumDevices(&device); r == RCTL_OK; r = rl.EnumDevices(&device)) {
        // insert reports false for a handle already in the set. Skipping it prevents a second set
        // of registrations, and with it doubled notices, when an arrival makes this run again.
        if (!monitor.devices.insert(device).second)
            continue;
        uint32_t index = 0;
        // Zeroed beforehand, so the name is empty text if the query leaves it alone; the results
        // of both queries are not checked.
        char name[RCTL_DEVICE_NAME_SIZE] = {};
        rl.GetDeviceInfo(device, RCTL_DEVINFO_INDEX, &index);
        rl.GetDeviceInfo(device, RCTL_DEVINFO_NAME, name);
        // Told in the order made: the key word comes just before its command.
        uint32_t value = index;
        // The key word registration is made in both display modes: it is either printed itself or
        // noted to name the key of the command after it. It carries the same mode filter as the
        // commands, so the two stay paired.
        rl.EnableDeviceNotif(device, monitor.window, kKeyWordMessage, RCTL_NOTIFY_COMMAND,
                             monitor.filter | RCTL_FILTER_KEYWORD, &value);
        if (!monitor.keyWords) {
            // Loaded with the index again before each call, because the calls receive it through a
            // non-const pointer and may change it.
            value = index;
            rl.EnableDeviceNotif(device, monitor.window, kCommandMessage, RCTL_NOTIFY_COMMAND,
                                 monitor.filter, &value);
        }
        value = index;
        // Passes 0 where the others pass the filter, so --mode does not narrow mode notices.
        rl.EnableDeviceNotif(device, monitor.window, kModeMessage, RCTL_NOTIFY_MODE, 0, &value);
        int16_t mode = 0;
        rl.GetMode(device, &mode);
        const std::string line = "device " + std::to_string(index) + " \"" + name + "\": mode " +
                                 monitor.text->ModeName(mode);
        // Devices present at the start are listed without a time and not counted; later ones are
        // announced as notices.
        if (announce)
            Print(monitor, line + ", registered");
        else
            std::printf("%s\n", line.c_str());
    }
}

// Runs from WaitAndDispatch in RunMonitor's loop. For key word, command and mode notices lParam
// carries the device index given at registration; for device changes it tells arrival from
// removal.
int32_t MonitorProc(uint32_t window, uint32_t message, uint32_t wParam, int32_t lParam, void *user)
{
    auto &monitor = *static_cast<Monitor *>(user);
    const auto index = static_cast<uint16_t>(lParam);
    switch (message) {
    case kKeyWordMessage:
        // Without --keywords the word is only stored, and the line appears when its command
        // arrives.
        if (monitor.keyWords)
            Print(monitor, monitor.text->KeyWord(index, static_cast<uint16_t>(wParam)));
        else
            monitor.text->NoteKeyWord(index, static_cast<uint16_t>(wParam));
        return 0;
    case kCommandMessage:
        Print(monitor, monitor.text->Command(index, static_cast<uint16_t>(wParam)));
        return 0;
    case kModeMessage:
        Print(monitor, monitor.text->Mode(index, wParam));
        return 0;
    case kDeviceMessage:
        Print(monitor, monitor.text->DeviceChange(wParam, lParam));
        // The notice carries only part of the handle, so the new device is found by enumerating
        // again. A removal needs no registration.
        if (lParam != 0)
            RegisterDevices(monitor, true);
        return 0;
    case kSpeedMessage:
        Print(monitor, monitor.text->Speed(wParam));
        return 0;
    default:
        return platform::DefaultWindowProcedure(window, message, wParam, lParam);
    }
}

// "slot 3", from the shared data this process's attach wrote.
std::string DescribeOwnSlot()
{
    // Meaningful only after the attach, which fills in the slot.
    ravonel::RctlShared *shared = ravonel::ProcessRctlShared();
    if (shared == nullptr)
        return "no slot";
    platform::RobustLock lock(shared->lock, platform::kSharedLockTimeoutMs);
    // A busy lock affects only the wording of the opening line; monitoring goes on.
    if (!lock.Taken())
        return "a slot (" + DescribeBusyLock("remote control driver", lock.Holder()) + ")";
    // Both tests are needed: a process id in a slot whose window is 0 does not count as attached.
    for (int slot = 0; slot < RCTL_MAX_PROCESSES; ++slot)
        if (shared->slotWindows[slot] != 0 && shared->slotProcesses[slot] == getpid())
            return "slot " + std::to_string(slot);
    return "no slot";
}

} // namespace

// Checks options and names first, then attaches, opens the receiver driver, creates the window and
// registers it, and finally loops between waiting and printing. Every step needs the one before:
// registration needs the window, and the window's procedure needs the library and text already in
// Monitor. Failures up to the mode lookup give 2, later ones 1.
int RunMonitor(int argc, char **argv)
{
    const CommandLine commandLine = ParseCommandLine(kSyntax, argc, argv);
    if (commandLine.result != ParseResult::Run)
        return HelpOrUsageError(kSyntax, commandLine, PrintUsage);
    StopLimits limits;
    if (std::string error; !ReadStopLimits(commandLine, &limits, &error))
        return UsageError(kSyntax.command, error);
    const std::string namesFile = commandLine.Has("--names") ? *commandLine.Value("--names") : "";
    const std::string modeText = commandLine.Has("--mode") ? *commandLine.Value("--mode") : "";
    const bool keyWords = commandLine.Has("--keywords");

    std::string error;
    const std::optional<NamingSource> naming = ChooseNamingSource(namesFile, &error);
    if (!naming) {
        std::fprintf(stderr, "rctl monitor: %s\n", error.c_str());
        return 2;
    }
    // Names of another keymap would stand beside this one's commands: numbers instead.
    KeymapNames names = naming->matches ? KeymapNames::From(naming->source) : KeymapNames{};
    // Only a warning: the monitor carries on with the empty names chosen above.
    if (const std::string refused = RefusedNamesLine(*naming, "keys and modes are shown by number");
        !refused.empty())
        std::fprintf(stderr, "rctl monitor: %s\n", refused.c_str());
    Monitor monitor;
    if (!modeText.empty()) {
        int16_t mode = 0;
        if (!names.ModeFrom(modeText, &mode)) {
            std::fprintf(stderr,
                         "rctl monitor: --mode takes a mode id or a mode name of the "
                         "keymap, not '%s'\n",
                         modeText.c_str());
            return 2;
        }
        // Narrowed to 16 bits before widening, so a negative mode cannot spread its sign into the
        // upper bits: -1 becomes 0x0000FFFF, not 0xFFFFFFFF.
        monitor.filter = static_cast<uint16_t>(mode);
    }
    CatchStopSignals();

    // Attaches this process, on this thread: the driver's window is served by the loop below.
    std::optional<RemoteLibrary> library = AttachRemoteLibrary("monitor");
    if (!library)
        return 1;
    const int32_t opened = library->Open();
    if (opened != RCTL_OK) {
        std::fprintf(stderr, "rctl monitor: %s\n",
                     DescribeOpenResult(opened, library->portWarnings).c_str());
        return 1;
    }
    // Moves the names away, so it follows the last use of names for --mode.
    NoticeText text(std::move(names));
    monitor.library = &*library;
    monitor.text = &text;
    monitor.keyWords = keyWords;
    // The window keeps the address of monitor, which therefore has to outlive it; the loop's end
    // destroys the window while monitor is still in scope.
    monitor.window = platform::CreateMessageWindow("rctl", "monitor", MonitorProc, &monitor);
    if (monitor.window == 0) {
        std::fprintf(stderr, "rctl monitor: cannot create a window of the message service\n");
        return 1;
    }
    std::printf(
        "rctl monitor: attached as process %d in %s; %s in %s\n", static_cast<int>(getpid()),
        DescribeOwnSlot().c_str(), keyWords ? "key words" : "commands",
        modeText.empty() ? "every mode"
                         : ("mode " + text.ModeName(static_cast<int16_t>(monitor.filter))).c_str());
    RegisterDevices(monitor, false);
    uint32_t value = 0;
    library->EnableNotif(monitor.window, kDeviceMessage, RCTL_NOTIFY_DEVICE, &value);
    value = 0;
    library->EnableNotif(monitor.window, kSpeedMessage, RCTL_NOTIFY_SPEED, &value);
    std::fflush(stdout);

    monitor.start = Clock::now();
    // Given the same start as LimitReached below, so both measure --seconds from one moment.
    WorkWait work(limits, monitor.start);
    if (std::string problem; !work.ok(&problem)) {
        std::fprintf(stderr, "rctl monitor: %s\n", problem.c_str());
        return 1;
    }
    // May be null; the loop then sees an empty list of changes and handles the driver's notices
    // alone.
    const std::unique_ptr<ReceiverPresence> presence = WatchReceiverPresence(work);
    while (!StopSignalled() && !LimitReached(limits, monitor.notices, monitor.start)) {
        work.WaitAndDispatch();
        // Receiver changes are stamped but not counted, so they do not use up --count.
        for (const PresenceChange &change : presence ? presence->Take() : PresenceChanges{})
            PrintStamped(monitor, DescribePresenceChange(change));
    }
    platform::DestroyMessageWindow(monitor.window);
    std::printf("monitor ended after %llu notices; the driver detaches as rctl exits\n",
                static_cast<unsigned long long>(monitor.notices));
    return 0;
}

} // namespace rctl
