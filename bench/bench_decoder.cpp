// SPDX-License-Identifier: MIT
// Cost of the decoder per read, on a long stream that mixes key presses, motion, framed presses,
// line errors, noise and silence, fed through the real read hand-over.
#include "bench/figure.h"
#include "platform/serial/serial_port.h"
#include "receiver/decoding/decoder.h"
#include "receiver/receiver_state.h"
#include "receiver/serial/reader.h"
#include "receiver/settings/driver_settings.h"

#include <random>
#include <vector>

namespace {

struct Read {
    uint8_t byte;
    bool noData;
    uint32_t errors;
};

// The line-error query of a port that keeps its counters in memory, so the figure is the
// decoder's own cost (a real port adds one ioctl per byte).
class ErrorsFromStream final : public platform::SerialPort {
public:
    bool Read(uint8_t *, uint32_t, uint32_t *got) override { return (*got = 0), true; }
    bool TakeLineErrors(uint32_t *flags) override
    {
        *flags = pending;
        pending = 0;
        return true;
    }
    bool ClearBreak() override { return true; }
    bool PurgeInput() override { return true; }
    uint32_t pending = 0;
};

std::vector<Read> MixedStream(size_t n)
{
    std::mt19937 rng(42);
    std::vector<Read> reads;
    reads.reserve(n);
    while (reads.size() < n) {
        const uint32_t kind = rng() % 10;
        const auto code = static_cast<uint8_t>(1 + rng() % 0x7F);
        const uint32_t run = 3 + rng() % 30;
        if (kind < 3)
            reads.push_back({0xA0, false, 0});
        for (uint32_t i = 0; i < run && reads.size() < n; ++i) {
            if (rng() % 50 == 0)
                reads.push_back({static_cast<uint8_t>(rng()), false, 0}); // noise
            else if (rng() % 200 == 0)
                reads.push_back({code, false, platform::kFrame});
            else
                reads.push_back({code, false, 0});
        }
        if (kind == 9)
            reads.push_back({0xAA, false, 0});
        reads.push_back({0, true, 0});
    }
    return reads;
}

void BM_DecoderPerRead(benchmark::State &state)
{
    const std::vector<Read> stream = MixedStream(1 << 20);
    pembrix::DriverSettings settings;
    ErrorsFromStream port;
    pembrix::Decoder decoder;
    decoder.settings = &settings;
    decoder.port = &port;
    pembrix::ReceiverState rs;

    size_t i = 0;
    for (auto _ : state) {
        const Read &r = stream[i];
        i = (i + 1) & (stream.size() - 1);
        rs.readByte = r.byte;
        rs.readCount = r.noData ? 0 : 1;
        rs.readShort = r.noData ? 1 : 0;
        port.pending = r.errors;
        pembrix::DispatchByte(rs, decoder);
        benchmark::DoNotOptimize(rs.codeReady);
    }
}
BENCHMARK(BM_DecoderPerRead)->MinTime(1.0);

} // namespace

int main(int argc, char **argv)
{
    benchmark::Initialize(&argc, argv);
    bench::FigureReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    bench::PrintFigure("decoder_ns_per_byte", reporter.nsPerIteration["BM_DecoderPerRead"], "ns");
    return 0;
}
