// SPDX-License-Identifier: MIT
// End-to-end key latency from idle: from the write of the confirming byte on the pseudo-terminal's
// master to the arrival of the pressed key code word in a client window of another process, each
// press made while the receiver rests (its tick asleep, its reader waiting for a byte).
//   key_latency_p50_ms, key_latency_p99_ms: over the presses
//   tick_period_ms: the tick period in force (the first tick after a rest does not wait for it)
// Runs in runtime and configuration directories of its own; pointer events go to the recorder.
#include "bench/bench_support.h"
#include "bench/figure.h"
#include "platform/messaging/window_messages.h"
#include "platform/serial/pty.h"
#include "platform/serial/tty_port.h"
#include "receiver/driver/driver.h"
#include "receiver/driver/shared_data.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <poll.h>
#include <random>
#include <string>
#include <thread>
#include <vector>

int main(int argc, char **argv)
{
    const int presses = argc > 1 ? std::max(10, std::atoi(argv[1])) : 200;
    bench::DriverScratch scratch;
    if (!scratch.ok()) {
        std::fprintf(stderr, "bench_e2e_latency: cannot create temporary directories\n");
        return 1;
    }

    platform::PtyMaster &line = scratch.line();
    pembrix::Driver driver(pembrix::ProcessShared(), [&](const pembrix::PortSettings &ps) {
        return platform::TtyPort::OpenRaw(line.peerPath(), static_cast<uint32_t>(ps.TimeOut));
    });
    // This process starts the receiver with a window of its own (the driver gives back the
    // slots of windows that are not live); the client registers in another process.
    const uint32_t selfWindow = platform::CreateMessageWindow(
        "bench-owner", "owner", [](uint32_t w, uint32_t m, uint32_t wp, int32_t lp, void *) {
            return platform::DefaultWindowProcedure(w, m, wp, lp);
        });
    if (!line.IsOpen() || selfWindow == 0 || driver.OpenDriver(selfWindow) != 0) {
        std::fprintf(stderr, "bench_e2e_latency: cannot start the receiver on a pty\n");
        return 1;
    }

    const std::string client = std::string(E2E_CLIENT) + " " + std::to_string(presses);
    FILE *out = popen(client.c_str(), "r");
    char text[128];
    if (out == nullptr || !std::fgets(text, sizeof text, out) || std::string(text) != "ready\n") {
        std::fprintf(stderr, "bench_e2e_latency: the client process did not start\n");
        return 1;
    }

    // Alternate two keys, each in a frame, each pressed once the receiver rests again (the key
    // before it released), a little later each time.
    std::mt19937 rng(7);
    std::vector<double> latencyMs;
    for (int i = 0; i < presses; ++i) {
        const unsigned char code = (i % 2) ? 0x02 : 0x01;
        const auto restingBy = std::chrono::steady_clock::now() + std::chrono::seconds(5);
        while (!driver.receiver().TickResting() && std::chrono::steady_clock::now() < restingBy)
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        std::this_thread::sleep_for(std::chrono::microseconds(rng() % 20000));
        line.WriteByte(0xA0);
        line.WriteByte(code);
        const long long sent = bench::NowNs();
        line.WriteByte(code); // the confirming byte
        pollfd pfd{fileno(out), POLLIN, 0};
        if (poll(&pfd, 1, 5000) != 1 || !std::fgets(text, sizeof text, out)) {
            std::fprintf(stderr, "bench_e2e_latency: press %d (key %d) did not arrive\n", i, code);
            break;
        }
        int gotCode = 0;
        long long arrived = 0;
        if (std::sscanf(text, "pressed %d %lld", &gotCode, &arrived) != 2 || gotCode != code) {
            std::fprintf(stderr, "bench_e2e_latency: unexpected line from the client: %s", text);
            break;
        }
        latencyMs.push_back(static_cast<double>(arrived - sent) / 1e6);
    }
    pclose(out);
    driver.CloseDriver(selfWindow);

    if (latencyMs.size() < static_cast<size_t>(presses)) {
        std::fprintf(stderr, "bench_e2e_latency: only %zu of %d presses arrived\n",
                     latencyMs.size(), presses);
        return 1;
    }
    std::printf("presses: %zu\n", latencyMs.size());
    bench::PrintFigure("key_latency_p50_ms", bench::Percentile(latencyMs, 0.50), "ms");
    bench::PrintFigure("key_latency_p99_ms", bench::Percentile(latencyMs, 0.99), "ms");
    bench::PrintFigure("tick_period_ms", 16, "ms");
    return 0;
}
