// rctl status: the receiver driver's shared state, as every process using it sees it.
#include "tools/rctl/commands.h"
#include "tools/rctl/status_snapshot.h"

#include "platform/messaging/window_messages.h"
#include "platform/shared/runtime_dir.h"
#include "platform/shared/shared_section.h"
#include "receiver/shared_data.h"

#include <cstdio>
#include <string>

namespace rctl {

namespace {

void PrintUsage(FILE *out)
{
    std::fprintf(out,
        "usage: rctl status\n"
        "\n"
        "Shows the receiver driver's state shared by every process that uses it: the open\n"
        "count, each client window with the process that owns it and whether it is alive,\n"
        "the standby window, the process running the receiver and its port, and the pointer\n"
        "backend in use with the reason it was chosen. Changes nothing and creates nothing\n"
        "(a dead client's window is only cleared out of the message service, as any\n"
        "message would do).\n"
        "\n"
        "Exit status: 0 shown, 1 the runtime directory cannot be used, 2 a usage error.\n");
}

// "process 123 (alive)" or why the window no longer answers.
std::string DescribeClient(uint32_t window)
{
    // The owner first: the live test clears a dead owner's window away, and with it the pid.
    const int32_t pid = platform::WindowOwnerProcess(window);
    const bool live = platform::IsLiveWindow(window);
    if (live)
        return "process " + std::to_string(pid) + ", alive";
    // Pid 0 means that no owner is known for the window, so there is no process to name.
    if (pid == 0)
        return "gone: no such window any more; the driver's next open or close gives its slot "
               "back";
    // The window is dead but its owner is known. The process may still run, since a window also
    // goes when its thread ends, so the two cases are told apart by asking for the process itself.
    return "process " + std::to_string(pid) + ", dead (" +
           (ProcessExists(pid) ? "its thread ended" : "the process is gone") +
           "); the driver's next open or close gives its slot back";
}

std::string DescribeWindow(uint32_t window)
{
    if (window == 0)
        return "none";
    // Fetched in its own statement because the live test below can clear the window and its pid
    // away. Inside the one expression, the order of the two calls would not be fixed.
    const int32_t pid = platform::WindowOwnerProcess(window);
    return std::to_string(window) + " (process " + std::to_string(pid) + ", " +
           (platform::IsLiveWindow(window) ? "alive)" : "gone)");
}

// Prints the report from the snapshot, but asks whether windows and processes are alive only while
// printing. A client that ends after the snapshot was taken is therefore still listed, and
// described as gone or dead.
void PrintSnapshot(const std::string &dir, const char *note, const DriverSnapshot &s)
{
    std::printf("runtime directory  %s%s\n", dir.c_str(), note);
    std::printf("open count         %d\n", s.openCount);
    std::printf("client windows     %zu of %d slots\n", s.clients.size(), pembrix::kClientSlots);
    for (const ClientWindow &client : s.clients)
        std::printf("  slot %2d  window %-8u %s\n", client.slot, client.window,
                    DescribeClient(client.window).c_str());
    std::printf("standby window     %s\n", DescribeWindow(s.standbyWindow).c_str());
    // Owner 0 means no receiver runs, so there is no port, device or backend reason to show and
    // the report ends here.
    if (s.receiverOwner == 0) {
        std::printf("receiver           not running\n");
        std::printf("pointer backend    none (chosen when the receiver starts)\n");
        return;
    }
    // A recorded owner need not be running: if its process ended without clearing the entry, the
    // line says so and still shows the port it had.
    std::printf("receiver           process %d (%s) on %s (%s)\n", s.receiverOwner,
                ProcessExists(s.receiverOwner) ? "alive" : "gone without closing",
                s.portName.c_str(), s.devicePath.empty() ? "no device" : s.devicePath.c_str());
    std::printf("pointer backend    %s\n", s.pointerReason.c_str());
}

} // namespace

int RunStatus(int argc, char **argv)
{
    // The command takes no operands, so the first argument settles the outcome: help on stdout
    // with status 0, or an error on stderr with status 2.
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        if (arg == "--help" || arg == "-h") {
            PrintUsage(stdout);
            return 0;
        }
        std::fprintf(stderr, "rctl status: unknown argument '%s'; see 'rctl status --help'\n",
                     arg.c_str());
        return 2;
    }
    // Only looks: a missing directory or section is a driver nobody uses, shown as such.
    const std::string dir = platform::RuntimeDirectoryPath();
    std::string problem;
    switch (platform::PrepareRuntimeDirectory(dir, false, &problem)) {
    case platform::RuntimeDirStatus::Refused:
        std::fprintf(stderr, "rctl status: %s\n", problem.c_str());
        return 1;
    // Nobody having used the driver yet is a state to show, not a failure, so an empty snapshot is
    // printed and the status is 0.
    case platform::RuntimeDirStatus::Missing:
        PrintSnapshot(dir, " (not made yet: nothing has used the driver)", DriverSnapshot{});
        return 0;
    case platform::RuntimeDirStatus::Usable:
        break;
    }
    auto shared =
        platform::SharedData<pembrix::PembrixShared>::AttachExisting(pembrix::kSharedSectionName);
    // The directory can outlast the processes that used it. Without a section to attach to, the
    // same empty report is printed, with a note that tells this case from a missing directory.
    if (!shared)
        PrintSnapshot(dir, " (no process uses the driver)", DriverSnapshot{});
    else
        PrintSnapshot(dir, "", TakeDriverSnapshot(*shared));
    return 0;
}

} // namespace rctl
