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

#include "platform/shared/shared_section.h"
#include "remote/library/rctl_shared.h"

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>

namespace rctl {

namespace {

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
        "thread to handle it; processes that died are passed over.\n"
        "\n");
    PrintOptionLines(out, kOptions);
    std::fprintf(
        out, "\n"
             "Exit status: 0 shown or selected, 1 no process is attached or the driver could not\n"
             "be loaded, 2 a usage error.\n");
}

void ShowModes(const RemoteSnapshot &s, const NoticeText &text)
{
    std::printf("current mode  %s%s\n", text.ModeName(s.currentMode).c_str(),
                s.currentMode == RCTL_MODE_ANY ? ": no mode selected yet" : "");
    if (s.slots.empty())
        std::printf("no process has the remote control driver attached\n");
    for (const RemoteSlot &slot : s.slots) {
        std::printf("  slot %d  %s: %s\n", slot.slot, DescribeSlotProcess(slot).c_str(),
                    slot.device == 0 ? "no device" : ("mode " + text.ModeName(slot.mode)).c_str());
    }
}

// How the process in `slot` took the selection of `mode`.
std::string Outcome(const RemoteSlot &slot, int16_t mode, const NoticeText &text)
{
    if (!SlotIsLive(slot))
        return "dead: passed over";
    if (slot.device == 0)
        return "answered -4: no device";
    if (slot.mode != mode)
        return "answered -4: its keymap has no mode " + std::to_string(mode) + "; still in mode " +
               text.ModeName(slot.mode);
    return "answered 0: now in mode " + text.ModeName(mode);
}

int SelectMode(int16_t mode, const NoticeText &text, ravonel::RctlShared &shared)
{
    bool anyone = false;
    for (const RemoteSlot &slot : TakeRemoteSnapshot(shared).slots)
        anyone = anyone || SlotIsLive(slot);
    if (!anyone) {
        std::fprintf(stderr, "rctl mode: no process has the remote control driver attached; "
                             "nothing to select the mode in\n");
        return 1;
    }
    std::optional<RemoteLibrary> library = AttachRemoteLibrary("mode");
    if (!library)
        return 1;
    library->SetMode(0, mode);
    // Every window has handled it when the call returns: the shared data shows the outcome.
    std::printf("selected mode %s in every attached process\n", text.ModeName(mode).c_str());
    for (const RemoteSlot &slot : TakeRemoteSnapshot(shared).slots) {
        if (slot.process == getpid())
            continue; // rctl's own attach, for this call only
        std::printf("  slot %d  process %d: %s\n", slot.slot, slot.process,
                    Outcome(slot, mode, text).c_str());
    }
    return 0;
}

} // namespace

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
        std::optional<KeymapNames> read = ReadKeymapNames(namesFile, &error);
        if (!read) {
            std::fprintf(stderr, "rctl mode: %s\n", error.c_str());
            return 2;
        }
        names = std::move(*read);
    }
    int16_t mode = 0;
    if (select && !names.ModeFrom(modeText, &mode)) {
        std::fprintf(stderr,
                     "rctl mode: '%s' is neither a mode id nor a mode name of the "
                     "keymap\n",
                     modeText.c_str());
        return 2;
    }
    const NoticeText text(std::move(names));
    if (!select) {
        // Only looks: shared data that no process holds is not made for it.
        auto shared =
            platform::SharedData<ravonel::RctlShared>::AttachExisting(ravonel::kRctlSectionName);
        if (!shared) {
            std::printf("no process has the remote control driver attached\n");
            return 0;
        }
        ShowModes(TakeRemoteSnapshot(*shared), text);
        return 0;
    }
    ravonel::RctlShared *shared = ravonel::ProcessRctlShared();
    if (shared == nullptr) {
        std::fprintf(stderr, "rctl mode: cannot use the runtime directory ($IRR_RUNTIME_DIR, "
                             "else $XDG_RUNTIME_DIR/irremote)\n");
        return 1;
    }
    return SelectMode(mode, text, *shared);
}

} // namespace rctl
