// SPDX-License-Identifier: MIT
// End-to-end command latency: from the write of the confirming byte on the pseudo-terminal's
// master to the arrival of the pressed command in an application window of another process,
// through the receiver driver and the remote control driver (the same method as
// bench_e2e_latency, which stops at the key code word). Then one _DrvRCTLSetMode answered by
// ten attached processes.
//   command_latency_p50_ms, command_latency_p99_ms: over the presses
//   setmode_all_us: the median time of one _DrvRCTLSetMode with ten processes attached
// Runs in runtime and configuration directories of its own; pointer events go to the recorder.
#include "bench/bench_support.h"
#include "bench/figure.h"
#include "platform/messaging/window_messages.h"
#include "platform/serial/tty_port.h"
#include "receiver/driver/driver.h"
#include "receiver/driver/shared_data.h"
#include "tests/support/child_process.h"

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <random>
#include <string>
#include <thread>
#include <vector>

namespace {

using namespace std::chrono_literals;
using irrtest::ChildProcess;

constexpr int kProcesses = 10; // every process slot
constexpr int kSetModeCalls = 200;

// The default keymap's commands of the two keys the presses alternate (digits 1 and 2).
constexpr int kCommandOf[3] = {0, 101, 102};

int Fail(const std::string &what)
{
    std::fprintf(stderr, "bench_e2e_command: %s\n", what.c_str());
    return 1;
}

} // namespace

int main(int argc, char **argv)
{
    const int presses = argc > 1 ? std::max(10, std::atoi(argv[1])) : 200;
    bench::DriverScratch scratch;
    if (!scratch.ok())
        return Fail("cannot create temporary directories or a pseudo-terminal");

    // This process runs the receiver, as bench_e2e_latency's does; the applications attach to
    // it in processes of their own.
    platform::PtyMaster &line = scratch.line();
    pembrix::Driver driver(pembrix::ProcessShared(), [&](const pembrix::PortSettings &ps) {
        return platform::TtyPort::OpenRaw(line.peerPath(), static_cast<uint32_t>(ps.TimeOut));
    });
    const uint32_t selfWindow = platform::CreateMessageWindow(
        "bench-owner", "owner", [](uint32_t w, uint32_t m, uint32_t wp, int32_t lp, void *) {
            return platform::DefaultWindowProcedure(w, m, wp, lp);
        });
    if (selfWindow == 0 || driver.OpenDriver(selfWindow) != 0)
        return Fail("cannot start the receiver on a pty");

    std::vector<std::unique_ptr<ChildProcess>> apps;
    for (int i = 0; i < kProcesses; ++i) {
        auto app = ChildProcess::Start({E2E_APP});
        if (!app || app->ReadLine(20s).value_or("") != "open 0" || !app->WaitForLine("ready"))
            return Fail("application " + std::to_string(i) + " did not attach");
        apps.push_back(std::move(app));
    }
    ChildProcess &client = *apps.front();
    client.WriteLine("register");
    if (client.ReadLine(10s).value_or("") != "registered 0")
        return Fail("the application could not register for commands");

    // Alternate two keys, each in a frame: a change of key is posted at once, without waiting
    // for a release. A random pause between presses spreads them over the tick's phase.
    std::mt19937 rng(7);
    std::vector<double> latencyMs;
    for (int i = 0; i < presses; ++i) {
        const unsigned char code = (i % 2) ? 0x02 : 0x01;
        line.WriteByte(0xA0);
        line.WriteByte(code);
        const long long sent = bench::NowNs();
        line.WriteByte(code); // the confirming byte
        const std::string text = client.ReadLine(5s).value_or("");
        int command = 0;
        long long arrived = 0;
        if (std::sscanf(text.c_str(), "pressed %d %lld", &command, &arrived) != 2 ||
            command != kCommandOf[code])
            return Fail("press " + std::to_string(i) + ": '" + text + "' from the application");
        latencyMs.push_back(static_cast<double>(arrived - sent) / 1e6);
        std::this_thread::sleep_for(std::chrono::microseconds(2000 + rng() % 20000));
    }

    client.WriteLine("setmode " + std::to_string(kSetModeCalls));
    double setModeUs = 0;
    const std::string answer = client.ReadLine(60s).value_or("");
    if (std::sscanf(answer.c_str(), "setmode %lf", &setModeUs) != 1)
        return Fail("no answer to setmode: '" + answer + "'");

    for (auto &app : apps) {
        app->CloseInput();
        app->Wait();
    }
    driver.CloseDriver(selfWindow);

    std::printf("presses: %zu; processes attached: %d\n", latencyMs.size(), kProcesses);
    bench::PrintFigure("command_latency_p50_ms", bench::Percentile(latencyMs, 0.50), "ms");
    bench::PrintFigure("command_latency_p99_ms", bench::Percentile(latencyMs, 0.99), "ms");
    bench::PrintFigure("setmode_all_us", setModeUs, "us");
    return 0;
}
