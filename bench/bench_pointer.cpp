// The cost of the pointer half of one tick carrying a motion code, without injection.
#include "receiver/driver_settings.h"
#include "receiver/pointer_emit.h"
#include "receiver/pointer_tick.h"
#include "receiver/receiver_state.h"

#include <benchmark/benchmark.h>

#include <cstdio>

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

// Prints the figure of the motion tick after the run.
class FigureReporter : public benchmark::ConsoleReporter {
public:
    void ReportRuns(const std::vector<Run> &runs) override
    {
        ConsoleReporter::ReportRuns(runs);
        for (const Run &run : runs) {
            if (run.run_type == Run::RT_Iteration && run.iterations > 0)
                lastNs_ = run.GetAdjustedRealTime();
        }
    }
    double lastNs() const { return lastNs_; }

private:
    double lastNs_ = 0;
};

} // namespace

int main(int argc, char **argv)
{
    benchmark::Initialize(&argc, argv);
    FigureReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();
    std::printf("FIGURE pointer_tick_ns %.1f ns\n", reporter.lastNs());
    return 0;
}
