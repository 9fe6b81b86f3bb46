// rctl: see and steer the remote-control receiver driver from the command line.
#include "tools/rctl/commands.h"

#include <cstdio>
#include <cstring>

namespace {

void PrintUsage(FILE *out)
{
    std::fprintf(out,
                 "usage: rctl <command> [options]\n"
                 "\n"
                 "commands:\n"
                 "  capture   the raw bytes on the receiver's port, opened as the driver opens it\n"
                 "  keymap    compile keymap sources; show and check keymap files\n"
                 "  mode      the mode of every attached process; select a mode in all\n"
                 "  monitor   load the remote control driver and print the commands it delivers\n"
                 "  replay    run a script of reads and ticks through the receiver's logic\n"
                 "  scancodes open the driver and print its key code words and pointer events\n"
                 "  settings  list, show, set and remove the driver's settings and COM names\n"
                 "  simulate  a simulated receiver on a pseudo-terminal or a port\n"
                 "  status    the drivers' shared state: clients, receiver, port, pointer\n"
                 "            backend, process slots and modes\n"
                 "\n"
                 "Run 'rctl <command> --help' for a command's options.\n");
}

} // namespace

int main(int argc, char **argv)
{
    if (argc < 2) {
        PrintUsage(stderr);
        return 2;
    }
    const char *command = argv[1];
    if (std::strcmp(command, "--help") == 0 || std::strcmp(command, "-h") == 0) {
        PrintUsage(stdout);
        return 0;
    }
    if (std::strcmp(command, "capture") == 0)
        return rctl::RunCapture(argc - 1, argv + 1);
    if (std::strcmp(command, "keymap") == 0)
        return rctl::RunKeymap(argc - 1, argv + 1);
    if (std::strcmp(command, "mode") == 0)
        return rctl::RunMode(argc - 1, argv + 1);
    if (std::strcmp(command, "monitor") == 0)
        return rctl::RunMonitor(argc - 1, argv + 1);
    if (std::strcmp(command, "replay") == 0)
        return rctl::RunReplay(argc - 1, argv + 1);
    if (std::strcmp(command, "scancodes") == 0)
        return rctl::RunScancodes(argc - 1, argv + 1);
    if (std::strcmp(command, "settings") == 0)
        return rctl::RunSettings(argc - 1, argv + 1);
    if (std::strcmp(command, "simulate") == 0)
        return rctl::RunSimulate(argc - 1, argv + 1);
    if (std::strcmp(command, "status") == 0)
        return rctl::RunStatus(argc - 1, argv + 1);

    std::fprintf(stderr, "rctl: unknown command '%s'; run 'rctl --help' for the list\n", command);
    return 2;
}
