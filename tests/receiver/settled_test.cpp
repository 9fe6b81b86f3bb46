// SPDX-License-Identifier: MIT
// The settled states of the receiver, in which reads without a byte and quiet ticks change
// nothing and may therefore be left out: each test compares what the logic does with what the
// predicates claim, without threads or a port.
#include "platform/pointer/pointer_sink.h"
#include "receiver/decoding/decoder.h"
#include "receiver/pointer/pointer_motion.h"
#include "receiver/pointer/pointer_standby.h"
#include "receiver/receiver_state.h"
#include "receiver/serial/reader.h"
#include "receiver/settings/driver_settings.h"
#include "receiver/tick/key_tick.h"
#include "receiver/tick/tick.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <limits>
#include <random>
#include <tuple>
#include <vector>

namespace {

using namespace pembrix;

// Everything the decoder keeps, apart from the read fields, which every read sets anew.
auto DecoderFields(const ReceiverState &rs, const Decoder &decoder)
{
    return std::make_tuple(decoder.decoderState, rs.candidate, rs.acceptedCode.load(), rs.errorRun,
                           rs.matchCount, rs.codeReady.load());
}

void SilentRead(ReceiverState &rs, Decoder &decoder)
{
    rs.readCount = 0;
    rs.readShort = 1;
    DispatchByte(rs, decoder);
}

void ByteRead(ReceiverState &rs, Decoder &decoder, uint8_t byte)
{
    rs.readByte = byte;
    rs.readCount = 1;
    rs.readShort = 0;
    DispatchByte(rs, decoder);
}

TEST(DecoderSettled, ExactlyWhenAReadWithoutAByteChangesNothing)
{
    const DriverSettings settings;
    const DecoderHandler states[] = {Hunting, Framed, Locked, Silent};
    for (DecoderHandler state : states) {
        for (uint32_t matchCount : {0u, 1u, 3u}) {
            for (uint32_t ready : {0u, 1u}) {
                for (uint32_t errorRun : {0u, 2u}) {
                    ReceiverState rs;
                    Decoder decoder;
                    decoder.settings = &settings;
                    decoder.decoderState = state;
                    rs.candidate = 0x05;
                    rs.acceptedCode = 0x05;
                    rs.matchCount = matchCount;
                    rs.codeReady = ready;
                    rs.errorRun = errorRun;
                    const auto before = DecoderFields(rs, decoder);
                    const bool settled = DecoderSettled(rs, decoder);
                    SilentRead(rs, decoder);
                    EXPECT_EQ(settled, DecoderFields(rs, decoder) == before)
                        << DecoderStateName(state) << " count " << matchCount << " ready " << ready
                        << " errors " << errorRun;
                }
            }
        }
    }
}

// Everything the tick keeps but `keyQuietTicks`.
auto TickFields(const ReceiverState &rs)
{
    const PointerEvent &pe = rs.pointerEvent;
    return std::make_tuple(pe.lastButtons, pe.deltaX, pe.deltaY, pe.buttons, pe.idleTicks,
                           pe.rampRemX, pe.rampRemY, pe.pending, rs.repeatCount, rs.speedRemX,
                           rs.speedRemY, rs.resRemX, rs.resRemY, rs.levelRemX, rs.levelRemY,
                           rs.keyEvent.keyWord, rs.keyEvent.sentWord, rs.keyEvent.pending);
}

// What leaves a tick: key code words, injected pointer events and activity notices, each with
// the moment (on a virtual clock) it left.
struct Output {
    int64_t atUs;
    char kind; // 'K' key word, 'M' pointer event, 'A' activity notice
    uint32_t a;
    int32_t b;
    int32_t c;
    bool operator==(const Output &) const = default;
};

class OutputLog final : public ScanCodeSink, public platform::PointerSink, public StandbyWindows {
public:
    void SendScanCode(uint32_t, uint32_t lParam) override { Add('K', lParam, 0, 0); }
    void Inject(const platform::PointerInput &in) override
    {
        Add('M', in.pressed | in.released << 8, in.dx, in.dy);
    }
    uint32_t FindWindow(const char *, const char *) override { return kStandby; }
    bool IsWindow(uint32_t) override { return true; }
    void PostMessage(uint32_t window, uint32_t, uint32_t, int32_t) override
    {
        Add('A', window, 0, 0);
    }

    static constexpr uint32_t kStandby = 42;
    int64_t now = 0;
    std::vector<Output> outputs;

private:
    void Add(char kind, uint32_t a, int32_t b, int32_t c)
    {
        outputs.push_back({now, kind, a, b, c});
    }
};

TEST(TickSettled, ExactlyWhenQuietTicksChangeNothingButTheQuietCount)
{
    const DriverSettings settings;
    std::atomic<uint32_t> standby{OutputLog::kStandby};
    for (uint16_t keyWord : {uint16_t{0x0005}, uint16_t{0x8005}}) {
        for (uint32_t keyPending : {0u, 1u}) {
            for (uint32_t pointerPending : {0u, 1u}) {
                for (uint32_t idleTicks : {0u, 9u, 10u}) {
                    for (uint32_t quietTicks : {0u, 3u}) {
                        ReceiverState rs;
                        rs.keyEvent.keyWord = keyWord;
                        rs.keyEvent.sentWord = keyWord;
                        rs.keyEvent.pending = keyPending;
                        rs.pointerEvent.pending = pointerPending;
                        rs.pointerEvent.deltaX = 1;
                        rs.pointerEvent.idleTicks = idleTicks;
                        rs.keyQuietTicks = quietTicks;
                        OutputLog log;
                        const TickOutputs out{&log, &log, &standby, &log};
                        const auto before = TickFields(rs);
                        const bool settled = TickSettled(rs);
                        for (int tick = 0; tick < 12; ++tick)
                            RunTickSteps(rs, settings, out, nullptr);
                        const bool unchanged = log.outputs.empty() && TickFields(rs) == before;
                        EXPECT_EQ(settled, unchanged)
                            << "key word " << keyWord << " pending " << keyPending << "/"
                            << pointerPending << " idle " << idleTicks << " quiet " << quietTicks;
                    }
                }
            }
        }
    }
}

// A byte arriving on the line at a moment of the virtual clock.
struct Arrival {
    int64_t atUs;
    uint8_t byte;
};

// What one play of a stream gave, and how much work it left out.
struct Play {
    std::vector<Output> outputs;
    int ticks = 0;
    int ticksLeftOut = 0;
    int reads = 0;
};

constexpr int64_t kTimeOutUs = 50'000;
constexpr int64_t kNever = std::numeric_limits<int64_t>::max();

// Plays `bytes` through the receiver's logic on a virtual clock: reads back to back, each
// returning the next byte when it arrives or nothing after the time-out; ticks every period.
// With `rest`, the reads and ticks the predicates allow to leave out are left out: a read
// waits for its byte while the decoder is settled, and ticks are skipped from the tick that
// found the receiver settled until a read raises a code. (The running receiver also brings the
// first tick after a rest forward to that read; here it stays on the period, so that both
// plays can be compared moment by moment.)
Play PlayStream(const std::vector<Arrival> &bytes, const DriverSettings &settings, bool rest)
{
    ReceiverState rs;
    Decoder decoder;
    decoder.settings = &settings;
    decoder.decoderState = Hunting;
    OutputLog log;
    std::atomic<uint32_t> standby{OutputLog::kStandby};
    const TickOutputs out{&log, &log, &standby, &log};
    vectorPhase = 0; // the library's, which both plays start from

    const int64_t period = settings.EventTiming * 1000;
    const int64_t end = (bytes.empty() ? 0 : bytes.back().atUs) + 1'000'000;
    Play play;
    int64_t nextTick = period;
    int64_t readStart = 0;
    size_t next = 0;
    bool resting = false;
    for (;;) {
        const int64_t byteAt = next < bytes.size() ? bytes[next].atUs : kNever;
        const bool waitForByte = rest && DecoderSettled(rs, decoder);
        const int64_t silentAt = waitForByte ? kNever : readStart + kTimeOutUs;
        const int64_t readEnd = std::min(byteAt, silentAt);
        if (std::min(readEnd, nextTick) > end)
            break;
        if (nextTick <= readEnd) {
            log.now = nextTick;
            nextTick += period;
            if (resting) {
                ++play.ticksLeftOut;
                continue;
            }
            ++play.ticks;
            RunTickSteps(rs, settings, out, nullptr);
            resting = rest && TickSettled(rs) && rs.codeReady.load() == 0;
            continue;
        }
        log.now = readEnd;
        ++play.reads;
        if (byteAt <= silentAt)
            ByteRead(rs, decoder, bytes[next++].byte);
        else
            SilentRead(rs, decoder);
        readStart = readEnd;
        if (rs.codeReady.load() != 0)
            resting = false;
    }
    play.outputs = std::move(log.outputs);
    return play;
}

// A random remote: presses of keys, buttons and reserved codes, motion, markers, noise, and
// pauses shorter and longer than the read time-out.
std::vector<Arrival> RandomStream(std::mt19937 &rng)
{
    auto pick = [&](int low, int high) {
        return std::uniform_int_distribution<int>(low, high)(rng);
    };
    std::vector<Arrival> bytes;
    int64_t at = pick(0, 100'000);
    auto add = [&](int byte) {
        bytes.push_back({at, static_cast<uint8_t>(byte)});
        at += 9'167 + pick(-300, 300); // a byte every 11 bit times at 1200 baud
    };
    const int segments = pick(5, 25);
    for (int s = 0; s < segments; ++s) {
        switch (pick(0, 9)) {
        case 0:
        case 1:
        case 2: { // a key, a button or a reserved code held for a while, maybe framed
            const int code = pick(0, 3) == 0 ? pick(0x32, 0x3F) : pick(0x01, 0x31);
            if (pick(0, 1))
                add(0xA0);
            for (int n = pick(1, 12); n > 0; --n)
                add(code);
            break;
        }
        case 3:
        case 4: { // motion, changing direction now and then
            int code = pick(0x40, 0x7F);
            if (pick(0, 1))
                add(0xA0);
            for (int n = pick(1, 30); n > 0; --n) {
                if (pick(0, 7) == 0)
                    code = pick(0x40, 0x7F);
                add(code);
            }
            break;
        }
        case 5: // markers and noise
            add(pick(0, 2) == 0 ? 0xAA : pick(0, 2) == 0 ? 0xA0 : pick(0, 255));
            break;
        default: // a pause
            at += pick(0, 1) ? pick(0, 60'000) : pick(60'000, 600'000);
            break;
        }
    }
    return bytes;
}

TEST(SettledReceiver, LeavingOutSettledReadsAndTicksChangesNothingThatShows)
{
    DriverSettings defaults;
    DriverSettings startByte;
    startByte.StartByte = 1;
    DriverSettings secure;
    secure.SecureTransmit = 1;
    secure.NbOfPrevValidData = 0;
    DriverSettings quick;
    quick.NbOfValidData = 2;
    quick.EventTiming = 6;
    DriverSettings slow;
    slow.EventTiming = 30;
    slow.MouseSpeed = 1;
    const DriverSettings variants[] = {defaults, startByte, secure, quick, slow};

    std::mt19937 rng(17);
    int ticks = 0, ticksLeftOut = 0, reads = 0, readsLeftOut = 0, outputs = 0;
    for (int script = 0; script < 400; ++script) {
        const std::vector<Arrival> bytes = RandomStream(rng);
        const DriverSettings &settings = variants[script % std::size(variants)];
        const Play everything = PlayStream(bytes, settings, false);
        const Play resting = PlayStream(bytes, settings, true);
        ASSERT_EQ(resting.outputs, everything.outputs) << "script " << script;
        ticks += everything.ticks;
        ticksLeftOut += resting.ticksLeftOut;
        reads += everything.reads;
        readsLeftOut += everything.reads - resting.reads;
        outputs += static_cast<int>(everything.outputs.size());
    }
    // Not vacuous: the streams did things, and most of the quiet time was left out.
    EXPECT_GT(outputs, 2000);
    EXPECT_GT(ticksLeftOut, ticks / 2);
    EXPECT_GT(readsLeftOut, (reads - readsLeftOut) / 4);
}

} // namespace
