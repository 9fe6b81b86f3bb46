// SPDX-License-Identifier: MIT
// The periodic tick's regularity.
//   tick_jitter_p50_us / p99_us: deviation of each interval between ticks from the period
// (What a receiver costs on a silent line is bench_idle's: it rests there.)
#include "bench/figure.h"
#include "platform/core/periodic_timer.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <sched.h>
#include <thread>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;

// Measures how far a periodic timer's intervals stray from 16 ms. Each tick calls Stamp, which
// stores a time in a vector sized beforehand and then raises the count. After the run, main stops
// the timer, takes the differences between neighbouring stamps, and prints the median and 99th
// percentile of their absolute deviation.
struct Stamps {
    std::vector<Clock::time_point> at;
    std::atomic<size_t> count{0};
    std::atomic<int> policy{-1}; // scheduling class the tick ran in
};

void Stamp(Stamps *stamps)
{
    size_t i = stamps->count.load(std::memory_order_relaxed);
    // The policy is read inside the first tick because pid 0 means the calling thread, here the
    // one running the callback.
    if (i == 0)
        stamps->policy = sched_getscheduler(0);
    if (i < stamps->at.size()) {
        stamps->at[i] = Clock::now();
        // Release after the slot is written, paired with main's acquire load: every stamp below
        // the count is complete.
        stamps->count.store(i + 1, std::memory_order_release);
    }
}

double Percentile(std::vector<double> v, double p)
{
    std::sort(v.begin(), v.end());
    // Nearest rank: 626 values at 0.99 give 0.99 * 625 + 0.5 = 619.25, so index 619. The list must
    // not be empty, or size() - 1 wraps.
    size_t idx = static_cast<size_t>(p * static_cast<double>(v.size() - 1) + 0.5);
    return v[idx];
}

} // namespace

int main(int argc, char **argv)
{
    const int seconds = argc > 1 ? std::max(1, std::atoi(argv[1])) : 10;
    constexpr uint32_t kPeriodMs = 16;

    // Tick intervals.
    Stamps stamps;
    // Sized before the timer starts, so a tick never allocates; 10 s gives 625 + 2 slots, and
    // ticks beyond them are dropped.
    stamps.at.resize(static_cast<size_t>(seconds) * 1000 / kPeriodMs + 2);
    uint32_t id = platform::StartPeriodicTimer(kPeriodMs, [&stamps](uint32_t) { Stamp(&stamps); });
    if (id == 0) {
        std::fprintf(stderr, "bench_tick_jitter: cannot start a periodic timer\n");
        return 1;
    }
    std::this_thread::sleep_for(std::chrono::seconds(seconds) + std::chrono::milliseconds(50));
    platform::KillPeriodicTimer(id);

    const size_t n = stamps.count.load(std::memory_order_acquire);
    std::vector<double> deviationUs;
    for (size_t i = 1; i < n; ++i) {
        double interval =
            std::chrono::duration<double, std::micro>(stamps.at[i] - stamps.at[i - 1]).count();
        deviationUs.push_back(std::abs(interval - kPeriodMs * 1000.0));
    }
    std::printf("ticks: %zu over %d s, timer thread %s\n", n, seconds,
                stamps.policy.load() == SCHED_FIFO ? "real-time (SCHED_FIFO)"
                                                   : "not real-time (no privilege)");
    if (deviationUs.empty())
        return 1;

    bench::PrintFigure("tick_jitter_p50_us", Percentile(deviationUs, 0.50), "us");
    bench::PrintFigure("tick_jitter_p99_us", Percentile(deviationUs, 0.99), "us");
    return 0;
}
