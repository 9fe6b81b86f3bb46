// SPDX-License-Identifier: MIT
// rctl status: the receiver driver's shared state, as every process using it sees it.
#include "tools/rctl/cli/command_line.h"
#include "tools/rctl/cli/permission_hint.h"
#include "tools/rctl/commands/commands.h"
#include "tools/rctl/drivers/remote_slots.h"
#include "tools/rctl/drivers/status_snapshot.h"
#include "tools/rctl/names/loaded_keymap.h"

#include "platform/core/process_state.h"
#include "platform/messaging/window_messages.h"
#include "platform/shared/runtime_dir.h"
#include "platform/shared/shared_section.h"
#include "receiver/driver/shared_data.h"
#include "remote/library/rctl_shared.h"

#include <cstdio>
#include <string>

namespace rctl {

namespace {

// Prints what the receiver driver and the remote control driver keep in shared memory, without
// creating either section. RunStatus checks the runtime directory, attaches to each section if it
// exists, takes a snapshot and hands it to PrintSnapshot or PrintRemoteSnapshot; the keymap search
// comes last. The two parts are independent, so a busy driver does not hide the other. State goes
// to standard output, while reasons and hints go to standard error.
constexpr CommandSyntax kSyntax{"status", {}};

void PrintUsage(FILE *out)
{
    std::fprintf(
        out,
        "usage: rctl status\n"
        "\n"
        "Shows the receiver driver's state shared by every process that uses it: the open\n"
        "count, each client window with the process that owns it, whether it is alive and\n"
        "how many key code words it lost because its queue was full (its thread does not\n"
        "dispatch), the standby window, the process running the receiver and its port (or\n"
        "the device it waits for, when that went away), and the pointer backend in use with\n"
        "the reason it was chosen. Then the remote control driver's: the attach count, the\n"
        "current mode, and each process slot with its window, its process (alive or dead), its\n"
        "device entry and that device's mode; the directories searched for the keymap, in\n"
        "order, and the keymap file an application attaching now loads. Changes nothing and "
        "creates nothing (a dead\n"
        "client's window is only cleared out of the message service, as any message would\n"
        "do).\n"
        "\n"
        "A driver whose shared data stays locked for a second (the process holding the lock\n"
        "is stopped) is named as busy, with that process, instead of shown.\n"
        "\n"
        "Exit status: 0 shown, 1 the runtime directory cannot be used or a driver is busy, 2\n"
        "a usage error.\n");
}

// "process 123 (alive)" or why the window no longer answers.
std::string DescribeClient(uint32_t window)
{
    // The owner first: the live test clears a dead owner's window away, and with it the pid.
    const int32_t pid = platform::WindowOwnerProcess(window);
    const bool live = platform::IsLiveWindow(window);
    if (live)
        return "process " + std::to_string(pid) + ", " + AliveOrStopped(pid);
    // No owner is known any more, so there is no process to name.
    if (pid == 0)
        return "gone: no such window any more; the driver's next open or close gives its slot "
               "back";
    // The owner is still recorded but the window is dead. If the process exists, only the thread
    // behind the window can have ended; otherwise the whole process went away.
    return "process " + std::to_string(pid) + ", dead (" +
           (ProcessExists(pid) ? "its thread ended" : "the process is gone") +
           "); the driver's next open or close gives its slot back";
}

// The short form used for the standby window, where 0 means that none is set. As in
// DescribeClient, the owner is asked for before the live test, which may clear it away.
std::string DescribeWindow(uint32_t window)
{
    if (window == 0)
        return "none";
    const int32_t pid = platform::WindowOwnerProcess(window);
    return std::to_string(window) + " (process " + std::to_string(pid) + ", " +
           (platform::IsLiveWindow(window) ? "alive)" : "gone)");
}

// `note` is put straight after the directory, so it brings its own leading blank or is empty.
// RunStatus also passes a default snapshot when there is no shared data to read, which gives the
// same layout for an unused driver.
void PrintSnapshot(const std::string &dir, const char *note, const DriverSnapshot &s)
{
    std::printf("runtime directory  %s%s\n", dir.c_str(), note);
    std::printf("open count         %d\n", s.openCount);
    std::printf("client windows     %zu of %d slots\n", s.clients.size(), pembrix::kClientSlots);
    for (const ClientWindow &client : s.clients)
        std::printf("  slot %2d  window %-8u %s; dropped %u\n", client.slot, client.window,
                    DescribeClient(client.window).c_str(), client.dropped);
    std::printf("standby window     %s\n", DescribeWindow(s.standbyWindow).c_str());
    // Without an owner there is no port, device or pointer backend to report, so the output ends
    // here.
    if (s.receiverOwner == 0) {
        std::printf("receiver           not running\n");
        std::printf("pointer backend    none (chosen when the receiver starts)\n");
        return;
    }
    // A stopped owner hears nothing until it is continued (or hands the receiver on as it
    // stops, see docs/architecture.md): said, so that a deaf remote has its cause shown.
    const char *alive = !ProcessExists(s.receiverOwner) ? "gone without closing"
                        : platform::ReadRunState(s.receiverOwner) == platform::RunState::Stopped
                            ? "stopped: no key is heard until it is continued"
                            : "alive";
    if (s.receiverWaiting) {
        // Its device went away (or was away when the receiver fell to this process); it is
        // opened again as soon as it is back.
        std::printf("receiver           process %d (%s) waiting for %s (%s)\n", s.receiverOwner,
                    alive, s.devicePath.empty() ? "its port" : s.devicePath.c_str(),
                    s.portName.c_str());
    } else {
        std::printf("receiver           process %d (%s) on %s (%s)\n", s.receiverOwner, alive,
                    s.portName.c_str(), s.devicePath.empty() ? "no device" : s.devicePath.c_str());
    }
    std::printf("pointer backend    %s\n", s.pointerReason.c_str());
    // An empty hint means there is nothing to advise. Otherwise it goes to standard error, which
    // keeps standard output to the state itself.
    const std::string hint = PointerPermissionHint(s.pointerBackend, s.pointerReason);
    if (!hint.empty())
        std::fprintf(stderr, "rctl status: %s\n", hint.c_str());
}

// Called only with a snapshot that is not busy. The mode shown at the top is the driver's current
// one, while each slot shows the mode of its own device entry, and the two may differ.
void PrintRemoteSnapshot(const RemoteSnapshot &s)
{
    std::printf("\nremote control driver (libravonel)\n");
    std::printf("attach count       %u\n", s.attachCount);
    std::printf("current mode       %d%s\n", s.currentMode,
                s.currentMode == RCTL_MODE_ANY ? " (any: no mode selected yet)" : "");
    std::printf("process slots      %zu of %d\n", s.slots.size(), RCTL_MAX_PROCESSES);
    for (const RemoteSlot &slot : s.slots) {
        // Large enough for the longest text: "device 0x" and 8 hex digits, " in mode " and up to
        // 11 characters for an int make 37, plus the terminating zero.
        char device[48];
        // Device 0 marks a slot without a device entry, so its mode is not printed.
        if (slot.device == 0)
            std::snprintf(device, sizeof device, "no device");
        else
            std::snprintf(device, sizeof device, "device 0x%08x in mode %d", slot.device,
                          slot.mode);
        std::printf("  slot %d  window %-8u %s; %s\n", slot.slot, slot.window,
                    DescribeSlotProcess(slot).c_str(), device);
    }
}

// Where the driver looks for keymaps, in order, and which file it finds: what a process that
// attaches now loads (one attached earlier keeps the keymap it loaded then).
void PrintKeymapSearch()
{
    const ravonel::KeymapPlaces places = RctlKeymapPlaces();
    // In the order of the first two entries of `overrides`. Later entries are called "override",
    // and the test i < 2 below keeps the index within this array.
    const char *whose[] = {"yours", "the system's"};
    int n = 0;
    const char *label = "keymap search     ";
    for (size_t i = 0; i < places.overrides.size(); ++i) {
        // Empty places are skipped without using up a number. If the first is empty and the second
        // is set, the second is printed as "1" but still as "the system's", since the number
        // follows the output and the name follows the index.
        if (places.overrides[i].empty())
            continue;
        std::printf("%s %d %s (%s)\n", label, ++n, places.overrides[i].c_str(),
                    i < 2 ? whose[i] : "override");
        // After the first line the label becomes blanks of the same width, so that further
        // directories line up under it.
        label = "                  ";
    }
    // The library's own directory comes last and has no test for being empty, so the list has at
    // least one line. It also carries the label when no override was printed.
    std::printf("%s %d %s (the package's)\n", label, ++n,
                ravonel::WithTrailingSlash(places.library).c_str());
    const std::string loaded = LoadedKeymapPath();
    if (loaded.empty())
        std::printf("keymap file        none: no directory has a ravonel.bin that opens\n");
    else
        std::printf("keymap file        %s (loaded by applications that attach from now on)\n",
                    loaded.c_str());
}

} // namespace

// Returns 0 when the state was shown, even if no process uses a driver, and 1 when the runtime
// directory is refused or either driver is busy.
int RunStatus(int argc, char **argv)
{
    const CommandLine commandLine = ParseCommandLine(kSyntax, argc, argv);
    if (commandLine.result != ParseResult::Run)
        return HelpOrUsageError(kSyntax, commandLine, PrintUsage);
    // Only looks: a missing directory or section is a driver nobody uses, shown as such.
    const std::string dir = platform::RuntimeDirectoryPath();
    std::string problem;
    switch (platform::PrepareRuntimeDirectory(dir, false, &problem)) {
    case platform::RuntimeDirStatus::Refused:
        std::fprintf(stderr, "rctl status: %s\n", problem.c_str());
        return 1;
    case platform::RuntimeDirStatus::Missing:
        // Without the directory no section is looked for: an empty receiver state is printed, and
        // the remote control driver is left out. The keymap search does not depend on the
        // directory and is still shown.
        PrintSnapshot(dir, " (not made yet: nothing has used the driver)", DriverSnapshot{});
        PrintKeymapSearch();
        return 0;
    case platform::RuntimeDirStatus::Usable:
        break;
    }
    // A part whose shared data stays locked (its holder is stopped) is named and left out;
    // the other part is shown all the same.
    bool busy = false;
    auto shared =
        platform::SharedData<pembrix::PembrixShared>::AttachExisting(pembrix::kSharedSectionName);
    // Three outcomes: no section, a section whose lock could not be had, or a usable snapshot. The
    // snapshot declared in the condition stays in scope for the final else, so it is taken only
    // once.
    if (!shared) {
        PrintSnapshot(dir, " (no process uses the driver)", DriverSnapshot{});
    } else if (DriverSnapshot snapshot = TakeDriverSnapshot(*shared); !snapshot.busy.empty()) {
        // Only the directory and the word "busy" appear on standard output; the reason, with the
        // process holding the lock, goes to standard error.
        std::printf("runtime directory  %s\nreceiver driver    busy\n", dir.c_str());
        std::fprintf(stderr, "rctl status: %s\n", snapshot.busy.c_str());
        busy = true;
    } else {
        PrintSnapshot(dir, "", snapshot);
    }
    // Reached after a busy receiver driver too. `busy` is only ever set to true from here on, so
    // this part cannot cancel the first one's exit status.
    auto remote =
        platform::SharedData<ravonel::RctlShared>::AttachExisting(ravonel::kRctlSectionName);
    if (!remote) {
        std::printf("\nremote control driver (libravonel): no process has it attached\n");
    } else if (RemoteSnapshot snapshot = TakeRemoteSnapshot(*remote); !snapshot.busy.empty()) {
        std::printf("\nremote control driver (libravonel): busy\n");
        std::fprintf(stderr, "rctl status: %s\n", snapshot.busy.c_str());
        busy = true;
    } else {
        PrintRemoteSnapshot(snapshot);
    }
    PrintKeymapSearch();
    return busy ? 1 : 0;
}

} // namespace rctl
