// SPDX-License-Identifier: MIT
// rctl mode: the mode of every attached process's device, from the remote control driver's
// shared data; or a mode selected everywhere with _DrvRCTLSetMode, and how each process took it.
#include "tools/rctl/cli/command_line.h"
#include "tools/rctl/commands/commands.h"
#include "tools/rctl/commands/monitor_text.h"
#include "tools/rctl/drivers/remote_attach.h"
#include "tools/rctl/drivers/remote_library.h"
#include "tools/rctl/drivers/remote_slots.h"
#include "tools/rctl/names/keymap_names.h"

#include "platform/core/process_state.h"
#include "platform/shared/runtime_dir.h"
#include "platform/shared/shared_section.h"
#include "remote/library/rctl_shared.h"

#include <unistd.h>

#include <algorithm>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

namespace rctl {

namespace {

// Parses the command line and resolves the operand against the keymap names first, so a bad name
// or file ends with status 2 before the shared data is opened. Without an operand it opens the
// shared section only if it exists and prints one snapshot of its slots. With one, a first
// snapshot checks that a live process is attached, the library makes the change, and a second
// snapshot supplies each slot's outcome. On both paths a snapshot with its busy text set ends the
// command with status 1.
constexpr OptionSpec kOptions[] = {
    {"--names", 0, "FILE", "a keymap source file",
     "mode names from this keymap source (default: the default keymap's)"},
};
constexpr CommandSyntax kSyntax{"mode", kOptions, 1};

void PrintUsage(FILE *out)
{
    std::fprintf(
        out,
        "usage: rctl mode [--names FILE.toml] [M]\n"
        "\n"
        "Without M: shows the current mode (the one most recently selected anywhere, which\n"
        "a new device starts in) and the mode of the device of each process that has the\n"
        "remote control driver attached, from the driver's shared data.\n"
        "\n"
        "With M (a mode id, or a mode name of the keymap): selects mode M in every attached\n"
        "process, as an application does with _DrvRCTLSetMode (rctl loads libravonel for it,\n"
        "and so attaches itself for the moment), then shows how each process took it: now\n"
        "in mode M, no device, or a keymap without that mode. Waits for each process's window\n"
        "thread to handle it, a second at most: processes that died are passed over, and so\n"
        "is a process that does not answer in time (it is stopped, or its window thread does\n"
        "not dispatch), named on standard error; it takes the mode when it runs again.\n"
        "\n");
    // The same table feeds the parser through kSyntax, so an option added there also appears in
    // this help.
    PrintOptionLines(out, kOptions);
    std::fprintf(
        out, "\n"
             "Exit status: 0 shown or selected, 1 no process is attached, the driver could not be\n"
             "loaded or its shared data stayed locked (a stopped process holds it), 2 a usage\n"
             "error.\n");
}

// Works on a finished snapshot. Slots are listed without a check that their process is alive;
// SelectMode makes that distinction through Outcome.
void ShowModes(const RemoteSnapshot &s, const NoticeText &text)
{
    std::printf("current mode  %s%s\n", text.ModeName(s.currentMode).c_str(),
                s.currentMode == RCTL_MODE_ANY ? ": no mode selected yet" : "");
    if (s.slots.empty())
        std::printf("no process has the remote control driver attached\n");
    for (const RemoteSlot &slot : s.slots) {
        // With no device the slot's mode field is not shown. A slot with a device in mode 2, named
        // music, ends in "mode 2 (music)".
        std::printf("  slot %d  %s: %s\n", slot.slot, DescribeSlotProcess(slot).c_str(),
                    slot.device == 0 ? "no device" : ("mode " + text.ModeName(slot.mode)).c_str());
    }
}

// How the process in `slot` took the selection of `mode`; `unanswered` lists the processes
// that did not answer in time.
std::string Outcome(const RemoteSlot &slot, int16_t mode, const NoticeText &text,
                    const std::vector<int32_t> &unanswered)
{
    // The order of the tests matters: each later one trusts the slot more. A dead process may have
    // left any device and mode behind, so it is ruled out first.
    if (!SlotIsLive(slot))
        return "dead: passed over";
    // Must precede the mode comparison: a process that has not handled the change still shows its
    // old mode, which would read as a keymap without the new one. The run state is read at this
    // point, after the wait, so it tells how the process stands now.
    if (std::find(unanswered.begin(), unanswered.end(), slot.process) != unanswered.end())
        return std::string("did not answer within a second") +
               (platform::ReadRunState(slot.process) == platform::RunState::Stopped
                    ? " (it is stopped)"
                    : "") +
               ": passed over; it takes the mode when its window thread runs again";
    // The -4 and 0 in these texts are deduced from the slot's contents; no per-process result is
    // read.
    if (slot.device == 0)
        return "answered -4: no device";
    // Selecting 5 while the slot still shows 2 gives "its keymap has no mode 5; still in mode 2",
    // with the name of mode 2 if it has one.
    if (slot.mode != mode)
        return "answered -4: its keymap has no mode " + std::to_string(mode) + "; still in mode " +
               text.ModeName(slot.mode);
    return "answered 0: now in mode " + text.ModeName(mode);
}

// Expects a mode already resolved by RunMode. Returns 0 once the outcome could be shown, even if
// some processes refused the mode or did not answer; 1 means nobody to select it in, no library,
// or locked shared data.
int SelectMode(int16_t mode, const NoticeText &text, ravonel::RctlShared &shared)
{
    // Taken before the library is attached, because afterwards rctl holds a slot of its own and
    // would count as a live process.
    const RemoteSnapshot before = TakeRemoteSnapshot(shared);
    if (!before.busy.empty()) {
        std::fprintf(stderr, "rctl mode: %s\n", before.busy.c_str());
        return 1;
    }
    bool anyone = false;
    for (const RemoteSlot &slot : before.slots)
        anyone = anyone || SlotIsLive(slot);
    // Slots left by dead processes do not count, so a table holding nothing else ends here too,
    // before the library is loaded.
    if (!anyone) {
        std::fprintf(stderr, "rctl mode: no process has the remote control driver attached; "
                             "nothing to select the mode in\n");
        return 1;
    }
    std::optional<RemoteLibrary> library = AttachRemoteLibrary("mode");
    if (!library)
        return 1;
    // The result is not looked at: the unanswered list and the second snapshot tell what happened
    // in each process.
    library->SetMode(0, mode);
    // Every window that answered has handled it when the call returns: the shared data shows
    // the outcome. Who did not answer in time, the library says.
    int32_t processes[RCTL_MAX_PROCESSES] = {};
    uint32_t count = 0;
    std::vector<int32_t> unanswered;
    // The count is clamped to the array's size so that a larger total cannot make assign read past
    // its end. If the call fails the list stays empty, and each slot is judged by its contents
    // alone.
    if (library->SetModeUnanswered(processes, RCTL_MAX_PROCESSES, &count) == RCTL_OK)
        unanswered.assign(processes, processes + std::min<uint32_t>(count, RCTL_MAX_PROCESSES));
    // Has to follow SetMode, since an earlier snapshot would show the old modes. If it is busy the
    // selection has already been made, which is why the message says so although the status is 1.
    const RemoteSnapshot after = TakeRemoteSnapshot(shared);
    if (!after.busy.empty()) {
        std::fprintf(stderr, "rctl mode: selected mode %s, but cannot show the outcome: %s\n",
                     text.ModeName(mode).c_str(), after.busy.c_str());
        return 1;
    }
    std::printf("selected mode %s in every attached process\n", text.ModeName(mode).c_str());
    for (const RemoteSlot &slot : after.slots) {
        if (slot.process == getpid())
            continue; // rctl's own attach, for this call only
        std::printf("  slot %d  process %d: %s\n", slot.slot, slot.process,
                    Outcome(slot, mode, text, unanswered).c_str());
    }
    // The same processes also have a line on standard output; this copy reaches a caller that
    // redirects it. The status stays 0.
    for (const int32_t process : unanswered)
        std::fprintf(stderr,
                     "rctl mode: process %d did not answer within a second and was passed "
                     "over\n",
                     process);
    return 0;
}

} // namespace

// Everything that can be a usage error is settled before the shared data is opened. The two
// branches then differ in how they open it: showing attaches to an existing section only,
// selecting goes through ProcessRctlShared.
int RunMode(int argc, char **argv)
{
    const CommandLine commandLine = ParseCommandLine(kSyntax, argc, argv);
    if (commandLine.result != ParseResult::Run)
        return HelpOrUsageError(kSyntax, commandLine, PrintUsage);
    const std::string namesFile = commandLine.Has("--names") ? *commandLine.Value("--names") : "";
    const bool select = !commandLine.operands.empty();
    const std::string modeText = select ? commandLine.operands[0] : "";
    KeymapNames names = DefaultKeymapNames();
    if (!namesFile.empty()) {
        std::string error;
        // A names file that was asked for but cannot be read ends the command; it does not fall
        // back to the default names already loaded.
        std::optional<KeymapNames> read = ReadKeymapNames(namesFile, &error);
        if (!read) {
            std::fprintf(stderr, "rctl mode: %s\n", error.c_str());
            return 2;
        }
        names = std::move(*read);
    }
    int16_t mode = 0;
    // The operand is looked up only when there is one; otherwise mode keeps its 0 and is not used.
    if (select && !names.ModeFrom(modeText, &mode)) {
        std::fprintf(stderr,
                     "rctl mode: '%s' is neither a mode id nor a mode name of the "
                     "keymap\n",
                     modeText.c_str());
        return 2;
    }
    // Takes the names over by move, so lookups with ModeFrom have to come before this line.
    const NoticeText text(std::move(names));
    if (!select) {
        // Only looks: shared data that no process holds is not made for it.
        auto shared =
            platform::SharedData<ravonel::RctlShared>::AttachExisting(ravonel::kRctlSectionName);
        if (!shared) {
            std::printf("no process has the remote control driver attached\n");
            return 0;
        }
        const RemoteSnapshot snapshot = TakeRemoteSnapshot(*shared);
        if (!snapshot.busy.empty()) {
            std::fprintf(stderr, "rctl mode: %s\n", snapshot.busy.c_str());
            return 1;
        }
        ShowModes(snapshot, text);
        return 0;
    }
    ravonel::RctlShared *shared = ravonel::ProcessRctlShared();
    if (shared == nullptr) {
        std::string problem;
        // Called here for its explanation: on Refused it has filled in problem with the reason.
        // With any other status the directory is not to blame, and the general text takes its
        // place.
        if (platform::PrepareRuntimeDirectory(platform::RuntimeDirectoryPath(), false, &problem) !=
            platform::RuntimeDirStatus::Refused)
            problem = "the remote control driver's shared data cannot be used (IRR_LOG=shared "
                      "says why)";
        std::fprintf(stderr, "rctl mode: %s\n", problem.c_str());
        return 1;
    }
    return SelectMode(mode, text, *shared);
}

} // namespace rctl
