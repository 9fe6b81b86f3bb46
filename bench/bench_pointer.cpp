// SPDX-License-Identifier: MIT
// The cost of the pointer half of one tick carrying a motion code, without injection.
#include "bench/figure.h"
#include "receiver/pointer/pointer_emit.h"
#include "receiver/pointer/pointer_tick.h"
#include "receiver/receiver_state.h"
#include "receiver/settings/driver_settings.h"

#include <benchmark/benchmark.h>

namespace {

// A held direction at the highest level: every scaling step runs, the ramp sits on its last
// row. The event is emitted with no sink, so the figure leaves out the injection itself.
void BM_PointerTickMotion(benchmark::State &state)
{
    pembrix::ReceiverState rs;
    pembrix::DriverSettings settings;
    settings.Resolution = 2;
    rs.acceptedCode.store(0x76);
    rs.codeReady.store(1);
    const pembrix::PointerOutputs outputs{};
    uint32_t phase = 0;
    for (auto _ : state) {
        pembrix::PointerTick(rs, settings, phase);
        pembrix::EmitPointerEvent(rs.pointerEvent, outputs);
        benchmark::DoNotOptimize(rs.pointerEvent.deltaX);
        benchmark::ClobberMemory();
    }
}
BENCHMARK(BM_PointerTickMotion);

} // namespace

int main(int argc, char **argv)
{
    benchmark::Initialize(&argc, argv);
    bench::FigureReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    bench::PrintFigure("pointer_tick_ns", reporter.nsPerIteration["BM_PointerTickMotion"], "ns");
    return 0;
}
