// SPDX-License-Identifier: MIT
// A flooded port: a device far faster than the receiver's line (a wrong device, an adapter at
// 115200 baud) must not take a core. Random bytes go into the pseudo-terminal COM1 names at
// 11,520 bytes per second for 10 s, in 1 ms slices as a USB adapter delivers them, from another
// process; the receiver runs here, started by the driver as a first open starts it.
//   flood_cpu_percent: the CPU time of this process (all threads: reader, tick, keeper, the
//   window's thread) over the flood, in percent of one core
#include "bench/bench_support.h"
#include "bench/figure.h"
#include "platform/messaging/window_messages.h"
#include "receiver/driver/driver.h"
#include "receiver/driver/shared_data.h"

#include <chrono>
#include <cstdio>
#include <random>
#include <sys/resource.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

namespace {

constexpr int kBytesPerSecond = 11520;
constexpr std::chrono::seconds kFlood{10};

double CpuSeconds()
{
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return static_cast<double>(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
           static_cast<double>(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
}

// The flooding device, in a process of its own so that its work is not counted: every
// millisecond, the bytes due by then.
[[noreturn]] void Flood(platform::PtyMaster &line)
{
    std::mt19937 random(11520);
    const auto start = std::chrono::steady_clock::now();
    long long sent = 0;
    uint8_t slice[64];
    for (auto next = start; next < start + kFlood; next += std::chrono::milliseconds(1)) {
        std::this_thread::sleep_until(next);
        const auto elapsed = std::chrono::duration_cast<std::chrono::microseconds>(
            std::chrono::steady_clock::now() - start);
        long long due = elapsed.count() * kBytesPerSecond / 1000000 - sent;
        while (due > 0) {
            const size_t count = static_cast<size_t>(std::min<long long>(due, sizeof slice));
            for (size_t i = 0; i < count; ++i)
                slice[i] = static_cast<uint8_t>(random());
            if (!line.Write(slice, count))
                _exit(1);
            sent += static_cast<long long>(count);
            due -= static_cast<long long>(count);
        }
    }
    _exit(0);
}

} // namespace

int main()
{
    bench::DriverScratch scratch;
    if (!scratch.ok()) {
        std::fprintf(stderr, "bench_flood: cannot create a pseudo-terminal or directories\n");
        return 1;
    }
    platform::PtyMaster &line = scratch.line();

    pembrix::Driver driver(pembrix::ProcessShared(), nullptr);
    const uint32_t window = platform::CreateMessageWindow(
        "bench-flood", "client", [](uint32_t w, uint32_t m, uint32_t wp, int32_t lp, void *) {
            return platform::DefaultWindowProcedure(w, m, wp, lp);
        });
    if (window == 0 || driver.OpenDriver(window) != 0) {
        std::fprintf(stderr, "bench_flood: cannot start the receiver on a pty\n");
        return 1;
    }

    const pid_t device = fork();
    if (device == 0)
        Flood(line);
    const auto start = std::chrono::steady_clock::now();
    const double cpuBefore = CpuSeconds();
    // The window's thread takes the key words the flood makes, as an application's would.
    int status = 0;
    while (waitpid(device, &status, WNOHANG) == 0)
        platform::DispatchMessages(100);
    const double cpu = CpuSeconds() - cpuBefore;
    const double wall =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    driver.CloseDriver(window);

    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
        std::fprintf(stderr, "bench_flood: the flooding process failed\n");
        return 1;
    }
    std::printf("flooded %lld bytes in %.1f s\n",
                static_cast<long long>(kBytesPerSecond) * kFlood.count(), wall);
    bench::PrintFigure("flood_cpu_percent", 100.0 * cpu / wall, "%");
    return 0;
}
