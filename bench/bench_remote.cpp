// SPDX-License-Identifier: MIT
// The remote control driver's key path: a pressed and a released key code word through
// ProcessKeyWord, with the worked example keymap, to four command registrations whose posts a
// recording host keeps. Also counts the heap allocations on that path (allocation_count.cpp
// replaces the global operator new), which must be none.
#include "bench/allocation_count.h"
#include "bench/figure.h"
#include "remote/remote_driver.h"
#include "tests/remote/fake_remote_host.h"
#include "tests/remote/worked_example.h"
#include "tests/support/temp_dir.h"

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

namespace {

// Keeps the posts in a fixed array and the timers in two words: nothing allocated.
class RecordingHost final : public irrtest::FakeRemoteHost {
public:
    void PostMessage(uint32_t to, uint32_t message, uint32_t wParam, int32_t lParam) override
    {
        recorded[count++ % kKept] = irrtest::Post{to, message, wParam, lParam};
    }
    void SetTimer(uint32_t id, uint32_t period) override
    {
        running |= 1u << id, lastPeriod = period;
    }
    void KillTimer(uint32_t id) override { running &= ~(1u << id); }

    static constexpr size_t kKept = 64;
    irrtest::Post recorded[kKept] = {};
    size_t count = 0;
    uint32_t running = 0;
    uint32_t lastPeriod = 0;
};

// The worked example as ravonel.bin in a directory of its own.
struct KeymapDirectory : irrtest::TempDir {
    KeymapDirectory() : TempDir("bench-remote-") { Write("ravonel.bin", irrtest::WorkedExample()); }
};

struct Setup {
    KeymapDirectory keymaps;
    RecordingHost host;
    ravonel::RemoteDriver driver{host, keymaps.path()};
    ravonel::RemoteDevice *device = nullptr;

    Setup()
    {
        device = driver.CreateDevice(0);
        if (device == nullptr) {
            std::fprintf(stderr, "bench_remote: the worked example keymap did not load\n");
            std::exit(1);
        }
        for (uint32_t window = 1; window <= 4; ++window) {
            uint32_t user = window;
            driver.EnableDeviceNotif(device->handle, window, 0x9000, 0, 256, &user);
        }
    }
    // One press and its release: two words, four posts each.
    void PressAndRelease()
    {
        driver.ProcessKeyWord(*device, 0x8005);
        driver.ProcessKeyWord(*device, 0x0005);
    }
};

void BM_TranslatePressAndRelease(benchmark::State &state)
{
    Setup setup;
    for (auto _ : state) {
        setup.PressAndRelease();
        benchmark::DoNotOptimize(setup.host.count);
    }
}
BENCHMARK(BM_TranslatePressAndRelease)->MinTime(1.0);

double AllocationsPerWord()
{
    const uint64_t beforeSetup = bench::AllocationCount();
    Setup setup;
    if (bench::AllocationCount() == beforeSetup) {
        std::fprintf(stderr, "bench_remote: allocations are not counted\n");
        std::exit(1);
    }
    setup.PressAndRelease(); // anything the first use may take is not the path's
    constexpr int kPairs = 100000;
    const uint64_t before = bench::AllocationCount();
    for (int i = 0; i < kPairs; ++i)
        setup.PressAndRelease();
    const uint64_t taken = bench::AllocationCount() - before;
    if (setup.host.count != static_cast<size_t>(kPairs + 1) * 8) {
        std::fprintf(stderr, "bench_remote: %zu posts, not 8 per press and release\n",
                     setup.host.count);
        std::exit(1);
    }
    return static_cast<double>(taken) / (2.0 * kPairs);
}

} // namespace

int main(int argc, char **argv)
{
    benchmark::Initialize(&argc, argv);
    bench::FigureReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    // Each iteration is two words.
    bench::PrintFigure("translate_ns_per_word",
                       reporter.nsPerIteration["BM_TranslatePressAndRelease"] / 2.0, "ns");
    bench::PrintFigure("translate_allocations_per_word", AllocationsPerWord(), "count");
    return 0;
}
