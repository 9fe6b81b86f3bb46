// SPDX-License-Identifier: MIT
// rctl: see and steer the remote-control receiver driver from the command line.
#include "tools/rctl/commands/commands.h"

#include <cstdio>
#include <cstring>
#include <string_view>

#ifndef RCTL_TOOL_VERSION
#error "RCTL_TOOL_VERSION must be defined by the build (the project's version)"
#endif

namespace {

// One row of the table that drives both the help text and the dispatch, so adding a row is enough
// for a command to be listed and run.
struct Command {
    const char *name;
    const char *summary;
    // Called with argv[0] being the subcommand's own name; the result becomes the exit status of
    // rctl.
    int (*run)(int argc, char **argv);
};

// Every subcommand, in the order help lists them; the man page and the shell completion
// follow this list (a test checks both).
constexpr Command kCommands[] = {
    {"capture", "the raw bytes on the receiver's port, opened as the driver opens it",
     rctl::RunCapture},
    {"keymap", "compile keymap sources; show and check keymap files", rctl::RunKeymap},
    {"keys", "the remote's keys as key events for every application (uinput, XTest)",
     rctl::RunKeys},
    {"lircd", "the remote's keys on a socket for irw, irexec and other remote clients",
     rctl::RunLircd},
    {"mode", "the mode of every attached process; select a mode in all", rctl::RunMode},
    {"monitor", "load the remote control driver and print the commands it delivers",
     rctl::RunMonitor},
    {"ports", "the serial devices, tried for the receiver; the command that makes it COM1",
     rctl::RunPorts},
    {"replay", "run a script of reads and ticks through the receiver's logic", rctl::RunReplay},
    {"scancodes", "open the driver and print its key code words and pointer events",
     rctl::RunScancodes},
    {"settings", "list, show, set and remove the driver's settings and COM names",
     rctl::RunSettings},
    {"simulate", "a simulated receiver on a pseudo-terminal or a port", rctl::RunSimulate},
    {"status", "the drivers' shared state: clients, receiver, port, pointer, process slots",
     rctl::RunStatus},
};

// Matches the whole name, with no abbreviations. The pointer leads into the constant table, so it
// stays valid; nullptr means there is no such command.
const Command *FindCommand(std::string_view name)
{
    for (const Command &command : kCommands) {
        if (name == command.name)
            return &command;
    }
    return nullptr;
}

// Goes to stdout when help was asked for and to stderr when the command was missing.
void PrintUsage(FILE *out)
{
    std::fprintf(out, "usage: rctl <command> [options]\n"
                      "       rctl help [<command>]\n"
                      "       rctl --version\n"
                      "\n"
                      "commands:\n");
    // Names are padded to 10 columns; the longest, "scancodes", has 9 letters. A name of 10 or
    // more would run into its summary unless the width grows.
    for (const Command &command : kCommands)
        std::fprintf(out, "  %-10s%s\n", command.name, command.summary);
    std::fprintf(out, "\n"
                      "Run 'rctl help <command>' (or 'rctl <command> --help') for a command's "
                      "options;\n"
                      "'man rctl' has them all, with the permissions the serial port and "
                      "/dev/uinput need.\n");
}

// `rctl help [COMMAND]`: the overview, or the command's own --help.
int RunHelp(int argc, char **argv)
{
    // argv[0] is the help word itself, so a count of 1 means no command was named.
    if (argc < 2) {
        PrintUsage(stdout);
        return 0;
    }
    if (argc > 2) {
        std::fprintf(stderr, "rctl help: give one command, e.g. 'rctl help capture'\n");
        return 2;
    }
    // `rctl help help` ends up as an unknown command, because help is handled in main and is not
    // in the table.
    const Command *command = FindCommand(argv[1]);
    if (!command) {
        std::fprintf(stderr, "rctl help: unknown command '%s'; run 'rctl help' for the list\n",
                     argv[1]);
        return 2;
    }
    // A writable array, because `run` takes char ** and a string literal is const. The list ends
    // in nullptr, as main's own argv does, and the count of 2 leaves that out.
    char help[] = "--help";
    char *commandArgv[] = {argv[1], help, nullptr};
    return command->run(2, commandArgv);
}

} // namespace

int main(int argc, char **argv)
{
    if (argc < 2) {
        PrintUsage(stderr);
        return 2;
    }
    // As a string_view, the == tests below compare the text rather than pointers.
    const std::string_view word = argv[1];
    // A count of 1 is passed whatever follows, so `rctl --help capture` prints the general
    // overview.
    if (word == "--help" || word == "-h")
        return RunHelp(1, argv + 1);
    if (word == "help")
        return RunHelp(argc - 1, argv + 1);
    if (word == "--version" || word == "-V") {
        std::printf("rctl %s\n", RCTL_TOOL_VERSION);
        return 0;
    }
    // Shifted by one so the subcommand sees itself as argv[0]: `rctl replay a` runs it with 2
    // arguments, "replay" and "a".
    if (const Command *command = FindCommand(word))
        return command->run(argc - 1, argv + 1);

    std::fprintf(stderr, "rctl: unknown command '%s'; run 'rctl help' for the list\n", argv[1]);
    // Usage mistakes found here and in RunHelp exit with 2; a subcommand's own status is passed
    // through unchanged.
    return 2;
}
