// SPDX-License-Identifier: MIT
// rctl replay: runs a script of reads and ticks through the receiver's logic, or with --remote a
// script of device reports, time and calls through the remote control driver's, and prints what
// the driver would do.
#include "tools/rctl/cli/command_line.h"
#include "tools/rctl/cli/text_escape.h"
#include "tools/rctl/commands/commands.h"
#include "tools/rctl/names/default_keymaps.h"
#include "tools/rctl/replay/remote_replay_run.h"
#include "tools/rctl/replay/remote_replay_script.h"
#include "tools/rctl/replay/replay_run.h"
#include "tools/rctl/replay/replay_script.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iostream>

namespace rctl {

namespace {

constexpr OptionSpec kOptions[] = {
    {"--remote", 0, {}, {}, "run SCRIPT through the remote control driver (below)"},
    {"--keymaps", 0, "DIR", "a directory", "with --remote: read keymap files from DIR"},
};
constexpr CommandSyntax kSyntax{"replay", kOptions, kAnyOperands};

void PrintUsage(FILE *out)
{
    std::fprintf(out, "usage: rctl replay SCRIPT\n"
                      "       rctl replay --remote SCRIPT [--keymaps DIR]\n"
                      "\n"
                      "Runs SCRIPT ('-' for standard input) through the receiver's decoder and\n"
                      "tick, deterministically, and prints every effect, one line each.\n"
                      "\n");
    PrintOptionLines(out, kOptions);
    std::fprintf(out,
                 "\n"
                 "Script lines ('#' starts a comment):\n"
                 "  set NAME TEXT     stored text of a driver setting (before any read or tick)\n"
                 "  standby on|off    a standby window exists (on: before the start) or is gone\n"
                 "  byte HH [FFFF]    a read returning byte HH, with the port's error flags\n"
                 "  silence           a read that returns no byte\n"
                 "  fail              a read that fails\n"
                 "  tick [N]          N ticks (default 1)\n"
                 "\n"
                 "Output lines:\n"
                 "  ready HH                after a read that leaves a code ready\n"
                 "  scancode WWWW LLLL      a key code word sent to the client windows\n"
                 "  mouse FFFF DX DY        an injected pointer event\n"
                 "  activity                the activity message to the standby window\n"
                 "\n"
                 "With --remote, SCRIPT runs through the remote control driver instead, with a\n"
                 "scripted receiver driver and a virtual clock from 0 ms; keymap files are read\n"
                 "from DIR (default %s).\n"
                 "  device I key KEY | nocap | nokey    what index I reports\n"
                 "  maxdevices N                        the maximum device number\n"
                 "  attach [opendriver R | version0 | noslot]   process attach, once, first\n"
                 "  scancode IIII WWWW   arrive I   leave I   wait MS\n"
                 "  open   enum start|next|DEV   getinfo S   devinfo DEV S [V]   setinfo\n"
                 "  speed DEV S V   register NAME DEV KIND FILTER USER   global NAME KIND USER\n"
                 "  unregister NAME|null   usecount DEV MODE   getmode DEV   setmode MODE\n"
                 "DEV is d1, d2, ... (devices in order of creation) or null. Output lines:\n"
                 "  T post NAME WWWW L      a notice posted to a registration's window at T ms\n"
                 "  = R [VALUE]             a call's result and the value it wrote\n"
                 "\n"
                 "Exit status: 0 done, 1 the script cannot be read, 2 a malformed line.\n",
                 DefaultKeymapDirectory().c_str());
}

} // namespace

int RunReplay(int argc, char **argv)
{
    const CommandLine commandLine = ParseCommandLine(kSyntax, argc, argv);
    if (commandLine.result != ParseResult::Run)
        return HelpOrUsageError(kSyntax, commandLine, PrintUsage);
    if (commandLine.operands.size() > 1)
        return UsageError(kSyntax.command, "one script at a time");
    if (commandLine.operands.empty())
        return UsageError(kSyntax.command, "which script? give a file, or '-' for standard input");
    const char *path = commandLine.operands[0].c_str();
    const bool remote = commandLine.Has("--remote");
    const char *keymaps =
        commandLine.Has("--keymaps") ? commandLine.Value("--keymaps")->c_str() : nullptr;
    if (keymaps != nullptr && !remote)
        return UsageError(kSyntax.command, "--keymaps goes with --remote");

    const bool fromStdin = std::strcmp(path, "-") == 0;
    std::ifstream file;
    if (!fromStdin) {
        std::error_code ignored;
        if (std::filesystem::is_directory(path, ignored)) {
            std::fprintf(stderr, "rctl replay: %s is a directory; give a script file\n", path);
            return 1;
        }
        file.open(path);
        if (!file) {
            std::fprintf(stderr, "rctl replay: cannot read %s: %s; check the path\n", path,
                         std::strerror(errno));
            return 1;
        }
    }
    std::istream &in = fromStdin ? std::cin : file;

    const char *name = fromStdin ? "<stdin>" : path;
    int errorLine = 0;
    std::string error;
    std::vector<ReplayDirective> script;
    std::vector<RemoteDirective> remoteScript;
    const bool read = remote ? ReadRemoteReplayScript(in, &remoteScript, &errorLine, &error)
                             : ReadReplayScript(in, &script, &errorLine, &error);
    if (!read) {
        std::fprintf(stderr, "rctl replay: %s: line %d: %s\n", PrintableText(name).c_str(),
                     errorLine, PrintableText(error).c_str());
        return 2;
    }
    if (in.bad()) {
        std::fprintf(stderr, "rctl replay: reading %s failed; check the file\n", name);
        return 1;
    }
    if (remote)
        PlayRemoteReplayScript(remoteScript, keymaps ? keymaps : DefaultKeymapDirectory(), stdout);
    else
        PlayReplayScript(script, stdout);
    return std::fflush(stdout) == 0 ? 0 : 1;
}

} // namespace rctl
