// SPDX-License-Identifier: MIT
// What the driver costs while nothing happens, measured from outside on real processes:
//   idle_wakeups_per_s: context switches per second of every thread of a process running the
//     receiver on a silent pseudo-terminal (from /proc)
//   idle_cpu_percent: that process's CPU time per wall time, in percent of one core
//   client_idle_wakeups_per_s, client_idle_cpu_percent: the same for an application process
//     with libravonel's driver window and a window of its own registered for commands (the
//     receiver runs in the other process)
//   keys_idle_wakeups_per_s, lircd_idle_wakeups_per_s, monitor_idle_wakeups_per_s,
//   scancodes_idle_wakeups_per_s: the same for the long-running rctl commands, beside them (rctl
//     keys sends to a private Xvfb; rctl lircd listens in a directory of the benchmark's own)
// Usage: bench_idle [seconds] (default 30). The receiver process is this program run again with
// "receiver": it opens the driver the way an application does (the port search finds COM1 in
// the benchmark's own settings store, pointing at the pseudo-terminal).
#include "bench/bench_support.h"
#include "bench/figure.h"
#include "pembrix/pembrix.h"
#include "platform/platform.h"
#include "tests/support/app_loop.h"
#include "tests/support/child_process.h"
#include "tests/support/xvfb_server.h"

#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <fstream>
#include <map>
#include <string>
#include <thread>
#include <vector>

namespace {

using namespace std::chrono_literals;
using irrtest::ChildProcess;

// What /proc says about one thread.
struct ThreadUse {
    std::string name;
    long long switches = 0; // voluntary and involuntary context switches
    long long cpuNs = 0;    // time on a CPU
};

// Every thread of process `pid`, by thread id.
std::map<std::string, ThreadUse> ThreadsOf(pid_t pid)
{
    std::map<std::string, ThreadUse> threads;
    const std::string base = "/proc/" + std::to_string(pid) + "/task";
    DIR *tasks = opendir(base.c_str());
    if (tasks == nullptr)
        return threads;
    while (dirent *task = readdir(tasks)) {
        if (task->d_name[0] == '.')
            continue;
        const std::string dir = base + "/" + task->d_name;
        ThreadUse use;
        std::ifstream status(dir + "/status");
        for (std::string line; std::getline(status, line);) {
            if (line.rfind("Name:", 0) == 0)
                use.name = line.substr(line.find_first_not_of(" \t", 5));
            else if (line.rfind("voluntary_ctxt_switches:", 0) == 0 ||
                     line.rfind("nonvoluntary_ctxt_switches:", 0) == 0)
                use.switches += std::atoll(line.c_str() + line.find(':') + 1);
        }
        std::ifstream schedstat(dir + "/schedstat");
        schedstat >> use.cpuNs;
        threads[task->d_name] = use;
    }
    closedir(tasks);
    return threads;
}

// The use of a process over a stretch of time, thread by thread (threads that came or went on
// the way count with what they showed).
struct ProcessUse {
    long long switches = 0;
    long long cpuNs = 0;
    std::map<std::string, ThreadUse> threads; // by thread id: what each used meanwhile
};

ProcessUse Between(const std::map<std::string, ThreadUse> &before,
                   const std::map<std::string, ThreadUse> &after)
{
    ProcessUse use;
    for (const auto &[tid, now] : after) {
        ThreadUse spent = now;
        if (auto it = before.find(tid); it != before.end()) {
            spent.switches -= it->second.switches;
            spent.cpuNs -= it->second.cpuNs;
        }
        use.switches += spent.switches;
        use.cpuNs += spent.cpuNs;
        use.threads[tid] = spent;
    }
    return use;
}

void Describe(const char *what, pid_t pid, const ProcessUse &use, double seconds)
{
    std::printf("%s (process %d): %lld context switches, %.3f ms of CPU in %.0f s\n", what,
                static_cast<int>(pid), use.switches, static_cast<double>(use.cpuNs) / 1e6, seconds);
    for (const auto &[tid, thread] : use.threads)
        std::printf("  thread %-7s %-16s %6lld switches %9.3f ms\n", tid.c_str(),
                    thread.name.c_str(), thread.switches, static_cast<double>(thread.cpuNs) / 1e6);
}

int Fail(const std::string &what)
{
    std::fprintf(stderr, "bench_idle: %s\n", what.c_str());
    return 1;
}

// An rctl command that runs until it is ended, started and past its first lines.
struct RctlCommand {
    const char *name;                   // "keys": its figure is keys_idle_wakeups_per_s
    std::vector<std::string> arguments; // after "rctl NAME"
    const char *ready;                  // the start of the line that says it serves
    std::unique_ptr<ChildProcess> process;
    std::map<std::string, ThreadUse> before;
};

// Starts `command`; false, with what it said, when it did not come to serve.
bool Start(RctlCommand &command, std::string *said)
{
    std::vector<std::string> argv = {"/bin/sh", "-c", "exec \"$0\" \"$@\" 2>&1", RCTL_BINARY,
                                     command.name};
    argv.insert(argv.end(), command.arguments.begin(), command.arguments.end());
    command.process = ChildProcess::Start(argv);
    if (!command.process)
        return false;
    while (std::optional<std::string> line = command.process->ReadLine(20s)) {
        if (line->rfind(command.ready, 0) == 0)
            return true;
        *said += *line + "\n";
    }
    return false;
}

// The receiver process: opens the driver with a window of its own (the first open starts the
// receiver here) and dispatches in a poll loop beside its standard input until it ends.
int RunReceiver()
{
    const uint32_t window = irr_create_window(
        "bench-idle", "receiver",
        [](uint32_t w, uint32_t m, uint32_t wp, int32_t lp, void *) {
            return irr_default_proc(w, m, wp, lp);
        },
        nullptr);
    const int32_t opened = window != 0 ? WmdOpenDriver(window) : WMD_ERR_INVALID;
    std::printf("open %d\nready\n", opened);
    std::fflush(stdout);
    if (opened != WMD_OK)
        return 1;
    irrtest::RunLineLoop([](const std::string &) {});
    WmdCloseDriver(window);
    return 0;
}

} // namespace

int main(int argc, char **argv)
{
    if (argc == 2 && std::strcmp(argv[1], "receiver") == 0)
        return RunReceiver();
    const int seconds = argc > 1 ? std::max(1, std::atoi(argv[1])) : 30;

    bench::DriverScratch scratch;
    if (!scratch.ok())
        return Fail("cannot create temporary directories or a pseudo-terminal");

    auto receiver = ChildProcess::Start({"/proc/self/exe", "receiver"});
    if (!receiver || receiver->ReadLine(20s).value_or("") != "open 0" ||
        !receiver->WaitForLine("ready"))
        return Fail("the receiver process could not open the driver");
    auto client = ChildProcess::Start({IDLE_APP});
    if (!client || client->ReadLine(20s).value_or("") != "open 0" || !client->WaitForLine("ready"))
        return Fail("the application could not attach libravonel");
    client->WriteLine("register");
    if (client->ReadLine(10s).value_or("") != "registered 0")
        return Fail("the application could not register for commands");

    test::XvfbServer xvfb;
    if (!xvfb.started())
        return Fail("Xvfb, for rctl keys: " + xvfb.error());
    setenv("DISPLAY", xvfb.display().c_str(), 1);
    const std::string socket = std::string(std::getenv("IRR_RUNTIME_DIR")) + "/lircd";
    RctlCommand commands[] = {
        {"keys", {"--backend", "x11"}, "rctl keys: the keys of", nullptr, {}},
        {"lircd", {"--socket", socket}, "rctl lircd: listening on", nullptr, {}},
        {"monitor", {}, "rctl monitor: attached", nullptr, {}},
        {"scancodes", {}, "window ", nullptr, {}},
    };
    for (RctlCommand &command : commands) {
        if (std::string said; !Start(command, &said))
            return Fail(std::string("rctl ") + command.name + " did not start:\n" + said);
    }

    // Past the start: the receiver's first ticks, the attach, the registration.
    std::this_thread::sleep_for(2s);
    const auto receiverBefore = ThreadsOf(receiver->Pid());
    const auto clientBefore = ThreadsOf(client->Pid());
    for (RctlCommand &command : commands)
        command.before = ThreadsOf(command.process->Pid());
    const auto start = std::chrono::steady_clock::now();
    std::this_thread::sleep_for(std::chrono::seconds(seconds));
    const auto receiverAfter = ThreadsOf(receiver->Pid());
    const auto clientAfter = ThreadsOf(client->Pid());
    std::vector<ProcessUse> commandUse;
    for (RctlCommand &command : commands)
        commandUse.push_back(Between(command.before, ThreadsOf(command.process->Pid())));
    const double wall =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();

    for (RctlCommand &command : commands) {
        command.process->Kill(SIGTERM);
        command.process->Wait();
    }

    client->CloseInput();
    client->Wait();
    receiver->CloseInput();
    receiver->Wait();

    const ProcessUse receiverUse = Between(receiverBefore, receiverAfter);
    const ProcessUse clientUse = Between(clientBefore, clientAfter);
    Describe("receiver on a silent line", receiver->Pid(), receiverUse, wall);
    Describe("application with libravonel", client->Pid(), clientUse, wall);
    bench::PrintFigure("idle_wakeups_per_s", static_cast<double>(receiverUse.switches) / wall,
                       "1/s");
    bench::PrintFigure("idle_cpu_percent",
                       100.0 * static_cast<double>(receiverUse.cpuNs) / 1e9 / wall, "%");
    bench::PrintFigure("client_idle_wakeups_per_s", static_cast<double>(clientUse.switches) / wall,
                       "1/s");
    bench::PrintFigure("client_idle_cpu_percent",
                       100.0 * static_cast<double>(clientUse.cpuNs) / 1e9 / wall, "%");
    for (size_t i = 0; i < std::size(commands); ++i) {
        const std::string what = std::string("rctl ") + commands[i].name;
        Describe(what.c_str(), commands[i].process->Pid(), commandUse[i], wall);
        bench::PrintFigure((std::string(commands[i].name) + "_idle_wakeups_per_s").c_str(),
                           static_cast<double>(commandUse[i].switches) / wall, "1/s");
    }
    return 0;
}
