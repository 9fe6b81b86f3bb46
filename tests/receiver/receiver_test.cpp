// SPDX-License-Identifier: MIT
// The running receiver: a real pseudo-terminal feeds the reader thread, the periodic tick
// reports what it saw after every step.
#include "platform/core/futex_wait.h"
#include "platform/serial/pty.h"
#include "platform/serial/scripted_port.h"
#include "platform/serial/tty_port.h"
#include "receiver/receiver.h"
#include "receiver/tick/key_tick.h"
#include "receiver/tick/tick.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

namespace {

// Counts ticks and what each saw; notes any step that ran out of order.
class TickLog : public pembrix::TickObserver {
public:
    void OnTickStep(pembrix::TickStep step, const pembrix::ReceiverState &rs) override
    {
        if (step != expected_)
            disorder_ = true;
        expected_ = static_cast<pembrix::TickStep>((static_cast<int>(step) + 1) % 4);
        if (std::this_thread::get_id() == testThread_)
            fromTestThread_.fetch_add(1);
        if (step != pembrix::TickStep::KeyTick)
            return;
        pembrix::AcceptedCode seen = pembrix::LoadAcceptedCode(rs);
        if (ticks_.load() == 0)
            firstWasReady_.store(seen.codeReady ? 1 : 0);
        ticks_.fetch_add(1);
        if (seen.codeReady) {
            readyTicks_.fetch_add(1);
            if (quietTicks_.load() > 0)
                readyAfterQuiet_.fetch_add(1);
            lastCode_.store(seen.acceptedCode);
        } else {
            quietTicks_.fetch_add(1);
        }
    }

    int ticks() const { return ticks_.load(); }
    int readyTicks() const { return readyTicks_.load(); }
    int quietTicks() const { return quietTicks_.load(); }
    /// Ticks that saw a code after a tick since the counts were cleared saw none.
    int readyAfterQuiet() const { return readyAfterQuiet_.load(); }
    uint8_t lastCode() const { return lastCode_.load(); }
    bool disorder() const { return disorder_.load(); }
    int fromTestThread() const { return fromTestThread_.load(); }
    /// Whether the first tick since the counts were cleared saw a code: 1 yes, 0 no, -1 none ran.
    int firstWasReady() const { return firstWasReady_.load(); }
    void ClearCounts()
    {
        firstWasReady_ = -1;
        ticks_ = 0;
        readyTicks_ = 0;
        quietTicks_ = 0;
        readyAfterQuiet_ = 0;
    }

private:
    pembrix::TickStep expected_ = pembrix::TickStep::PointerTick;
    std::thread::id testThread_ = std::this_thread::get_id();
    std::atomic<bool> disorder_{false};
    std::atomic<int> ticks_{0}, readyTicks_{0}, quietTicks_{0}, readyAfterQuiet_{0};
    std::atomic<int> fromTestThread_{0};
    std::atomic<int> firstWasReady_{-1};
    std::atomic<uint8_t> lastCode_{0};
};

// A port that counts the reads made through it, and those that waited for a byte without the
// port's time-out; the counters belong to the test, the port to the receiver.
struct ReadCounts {
    std::atomic<int> reads{0};
    std::atomic<int> untilByte{0};
};

class CountingPort final : public platform::SerialPort {
public:
    CountingPort(std::unique_ptr<platform::SerialPort> port, ReadCounts &counts)
        : port_(std::move(port)), counts_(counts)
    {
    }
    bool Read(uint8_t *buffer, uint32_t length, uint32_t *got) override
    {
        counts_.reads.fetch_add(1);
        return port_->Read(buffer, length, got);
    }
    bool ReadOrWake(uint8_t *buffer, uint32_t length, uint32_t *got,
                    const platform::ReadWake &wake) override
    {
        counts_.reads.fetch_add(1);
        if (wake.untilByte)
            counts_.untilByte.fetch_add(1);
        return port_->ReadOrWake(buffer, length, got, wake);
    }
    bool IsGone() const override { return port_->IsGone(); }
    bool TakeLineErrors(uint32_t *flags) override { return port_->TakeLineErrors(flags); }
    bool ClearBreak() override { return port_->ClearBreak(); }
    bool PurgeInput() override { return port_->PurgeInput(); }

private:
    std::unique_ptr<platform::SerialPort> port_;
    ReadCounts &counts_;
};

// The key code words the tick posts.
class WordLog : public pembrix::ScanCodeSink {
public:
    void SendScanCode(uint32_t, uint32_t lParam) override
    {
        std::lock_guard lock(mutex_);
        words_.push_back(lParam);
    }
    std::vector<uint32_t> words()
    {
        std::lock_guard lock(mutex_);
        return words_;
    }

private:
    std::mutex mutex_;
    std::vector<uint32_t> words_;
};

bool WaitUntil(const std::function<bool()> &condition, std::chrono::milliseconds limit = 10s)
{
    auto deadline = Clock::now() + limit;
    while (!condition()) {
        if (Clock::now() > deadline)
            return false;
        std::this_thread::sleep_for(1ms);
    }
    return true;
}

class ReceiverOnPty : public ::testing::Test {
protected:
    ReceiverOnPty()
        : master_(std::make_unique<platform::PtyMaster>()),
          receiver_(
              [this](const pembrix::PortSettings &ps) -> std::unique_ptr<platform::SerialPort> {
                  return platform::TtyPort::OpenRaw(master_->peerPath(),
                                                    static_cast<uint32_t>(ps.TimeOut));
              })
    {
        receiver_.SetTickObserver(&log_);
    }

    void Start(int32_t timeOutMs, int32_t eventTimingMs = 16)
    {
        pembrix::DriverSettings driver;
        driver.EventTiming = eventTimingMs;
        pembrix::PortSettings port;
        port.TimeOut = timeOutMs;
        receiver_.SetSettings(driver, port);
        ASSERT_TRUE(master_->IsOpen());
        ASSERT_TRUE(receiver_.StartReceiver());
    }

    void Write(std::initializer_list<uint8_t> bytes)
    {
        for (uint8_t b : bytes)
            ASSERT_TRUE(master_->WriteByte(b));
    }

    std::unique_ptr<platform::PtyMaster> master_;
    TickLog log_;
    pembrix::Receiver receiver_;
};

TEST_F(ReceiverOnPty, AcceptedCodeStaysVisibleUntilTheNextRead)
{
    // With a long read time-out and a short tick, many ticks run while the reader waits out the
    // silence after the confirming byte; each of them sees the code.
    Start(200, 6);
    Write({0x05, 0x05, 0x05, 0x05, 0x05});
    ASSERT_TRUE(WaitUntil([&] { return log_.readyTicks() > 0; }));
    EXPECT_EQ(log_.lastCode(), 0x05);
    ASSERT_TRUE(WaitUntil([&] { return log_.readyTicks() >= 2; }));
    // Ticks may have run before the bytes arrived; count again from here. The read that ends
    // the silence clears the flag, and every tick after it is quiet: four of them, the fourth
    // releasing the key, and then the tick rests. Counted without clearing again, so that a
    // test thread late to look cannot miss quiet ticks that already ran.
    log_.ClearCounts();
    ASSERT_TRUE(WaitUntil([&] { return log_.quietTicks() >= 3; }));
    EXPECT_EQ(log_.readyAfterQuiet(), 0) << "a tick saw the code after the read cleared it";
    receiver_.StopReceiver();
    EXPECT_FALSE(log_.disorder());
}

TEST_F(ReceiverOnPty, SilenceEndsTheRunAndCodesWaitForAMarker)
{
    Start(50);
    Write({0x05, 0x05, 0x05, 0x05, 0x05});
    ASSERT_TRUE(WaitUntil([&] { return log_.readyTicks() > 0; }));
    std::this_thread::sleep_for(250ms); // longer than the time-out: a read returns no byte

    log_.ClearCounts();
    Write({0x05, 0x05, 0x05, 0x05, 0x05, 0x05});
    // Any code the decoder accepted would make the tick run (it rests by now) and see it.
    std::this_thread::sleep_for(200ms);
    EXPECT_EQ(log_.readyTicks(), 0) << "codes after a gap must wait for a start marker";

    Write({0xA0, 0x07, 0x07});
    ASSERT_TRUE(WaitUntil([&] { return log_.readyTicks() > 0; }));
    EXPECT_EQ(log_.lastCode(), 0x07);
}

TEST_F(ReceiverOnPty, StopWhileReaderWaitsEndsWithinTheTimeOut)
{
    Start(200);
    ASSERT_TRUE(WaitUntil([&] { return log_.ticks() >= 2; }));
    auto start = Clock::now();
    receiver_.StopReceiver();
    auto took = std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - start);
    EXPECT_FALSE(receiver_.IsRunning());
    EXPECT_EQ(receiver_.timerId(), 0u);
    // The reader leaves its read within the 200 ms time-out; the margin absorbs a loaded machine.
    EXPECT_LT(took.count(), 200 + 1500);

    int ticks = log_.ticks();
    std::this_thread::sleep_for(60ms);
    EXPECT_EQ(log_.ticks(), ticks) << "a tick ran after the stop";
}

TEST_F(ReceiverOnPty, RestartBeginsInHuntingWithZeroedCounts)
{
    Start(200);
    Write({0x05, 0x05, 0x05, 0x05, 0x05, 0x05});
    ASSERT_TRUE(WaitUntil([&] { return log_.readyTicks() > 0; }));
    receiver_.StopReceiver(); // stopped while Locked on 0x05

    master_ = std::make_unique<platform::PtyMaster>();
    log_.ClearCounts();
    Start(200);
    // Still Locked, the first byte would be accepted; with a count left over, fewer than five.
    Write({0x05, 0x05, 0x05, 0x05});
    std::this_thread::sleep_for(100ms); // shorter than the time-out: no read without a byte yet
    EXPECT_EQ(log_.readyTicks(), 0);
    Write({0x05});
    ASSERT_TRUE(WaitUntil([&] { return log_.readyTicks() > 0; }));
    EXPECT_EQ(log_.lastCode(), 0x05);
}

TEST_F(ReceiverOnPty, TickWithForeignTimerIdDoesNothing)
{
    Start(50);
    ASSERT_TRUE(WaitUntil([&] { return log_.ticks() >= 1; }));
    receiver_.TimerTick(receiver_.timerId() + 7);
    receiver_.TimerTick(0);
    EXPECT_EQ(log_.fromTestThread(), 0);
    receiver_.StopReceiver();
    EXPECT_FALSE(log_.disorder()) << "tick steps ran out of order";
}

TEST_F(ReceiverOnPty, ReaderEndsAndTellsWhenItsPortGoesAway)
{
    platform::WakeWord told;
    const uint32_t before = told.Seen();
    receiver_.SetReaderEndWake(&told);
    Start(50);
    ASSERT_TRUE(WaitUntil([&] { return log_.ticks() >= 1; }));
    EXPECT_FALSE(receiver_.ReaderEnded());

    master_.reset(); // as an unplugged adapter
    ASSERT_TRUE(WaitUntil([&] { return receiver_.ReaderEnded(); }));
    EXPECT_TRUE(receiver_.PortGone());
    // The wake follows the flag, so whoever wakes finds the reader ended; it may lag a moment.
    EXPECT_TRUE(WaitUntil([&] { return told.Seen() != before; }));
    // The tick ended with the reader; the stop releases the rest.
    const int ticks = log_.ticks();
    std::this_thread::sleep_for(100ms);
    EXPECT_EQ(log_.ticks(), ticks);
    receiver_.StopReceiver();
    EXPECT_FALSE(receiver_.IsRunning());
}

TEST(ReceiverIdle, ASilentLineRestsTheReaderAndTheTickUntilACodeComes)
{
    platform::PtyMaster master;
    ReadCounts counts;
    TickLog log;
    WordLog words;
    pembrix::Receiver receiver([&](const pembrix::PortSettings &ps) {
        return std::make_unique<CountingPort>(
            platform::TtyPort::OpenRaw(master.peerPath(), static_cast<uint32_t>(ps.TimeOut)),
            counts);
    });
    receiver.SetTickObserver(&log);
    pembrix::TickOutputs outputs;
    outputs.keys = &words;
    receiver.SetTickOutputs(outputs);
    pembrix::DriverSettings driver; // ticks every 16 ms
    pembrix::PortSettings port;
    port.TimeOut = 100;
    receiver.SetSettings(driver, port);
    ASSERT_TRUE(master.IsOpen());
    ASSERT_TRUE(receiver.StartReceiver());

    // Once the pointer half's idle count is full, nothing is left for the tick to do; the
    // decoder hunts with nothing counted, so the reader waits for a byte.
    ASSERT_TRUE(WaitUntil([&] { return receiver.TickResting(); }));
    const int reads = counts.reads.load();
    const int untilByte = counts.untilByte.load();
    const int ticks = log.ticks();
    EXPECT_GE(untilByte, 1);
    std::this_thread::sleep_for(400ms); // four read time-outs, two dozen periods
    EXPECT_EQ(counts.reads.load(), reads) << "the reader woke on a silent line";
    EXPECT_EQ(log.ticks(), ticks) << "the tick ran on a silent line";

    // A press: the tick comes back with the code, releases the key after the silence, and
    // rests again.
    log.ClearCounts();
    for (uint8_t b : {0xA0, 0x05, 0x05})
        ASSERT_TRUE(master.WriteByte(b));
    ASSERT_TRUE(WaitUntil([&] { return log.firstWasReady() != -1; }));
    EXPECT_EQ(log.firstWasReady(), 1) << "the first tick after the rest must see the code";
    ASSERT_TRUE(WaitUntil([&] { return words.words().size() == 2; }));
    EXPECT_EQ(words.words(), (std::vector<uint32_t>{0x8005, 0x0005}));
    ASSERT_TRUE(WaitUntil([&] { return receiver.TickResting(); }));
    // The read that returned the start marker was the waiting one; then three reads with the
    // time-out (the two codes and the silence that ends the frame), and one waiting again.
    EXPECT_EQ(counts.reads.load(), reads + 4);
    EXPECT_EQ(counts.untilByte.load(), untilByte + 1);

    // Returns only because the stop wakes the reader that waits without a time-out.
    receiver.StopReceiver();
    EXPECT_FALSE(receiver.IsRunning());
}

TEST(Receiver, FailedReadNeverReachesTheDecoder)
{
    // A pty cannot fail one read and go on; the scripted port can. After the script the port
    // idles 100 ms per read, during which the ticks see what the script left.
    TickLog log;
    pembrix::Receiver receiver([](const pembrix::PortSettings &) {
        auto port = std::make_unique<platform::ScriptedPort>(100);
        for (int i = 0; i < 3; ++i)
            port->AddByte(0x05);
        port->AddFailure();
        port->AddByte(0x05);
        port->AddByte(0x05);
        return port;
    });
    receiver.SetTickObserver(&log);
    ASSERT_TRUE(receiver.StartReceiver());
    ASSERT_TRUE(WaitUntil([&] { return log.readyTicks() > 0; }));
    EXPECT_EQ(log.lastCode(), 0x05);
}

TEST(Receiver, StartFailsCleanlyWhenThePortCannotBeOpened)
{
    pembrix::Receiver receiver([](const pembrix::PortSettings &) { return nullptr; });
    EXPECT_FALSE(receiver.StartReceiver());
    EXPECT_EQ(receiver.OpenStatus(), pembrix::OPEN_PORTFAILED);
    EXPECT_FALSE(receiver.IsRunning());
    receiver.StopReceiver(); // nothing to stop: no effect
    EXPECT_FALSE(receiver.IsRunning());
}

} // namespace
