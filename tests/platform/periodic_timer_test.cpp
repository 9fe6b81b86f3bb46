// SPDX-License-Identifier: MIT
// Periodic timers: they tick, never overlap, and are really gone once killed.
#include "platform/core/periodic_timer.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <thread>

using namespace std::chrono_literals;

namespace {

struct Probe {
    std::atomic<int> calls{0};
    std::atomic<int> inside{0};
    std::atomic<bool> overlapped{false};
    std::atomic<bool> killed{false};
    std::atomic<bool> calledAfterKill{false};
    std::atomic<uint32_t> seenId{0};
    std::chrono::milliseconds work{0};
};

void Tick(Probe *probe, uint32_t id)
{
    if (probe->killed.load())
        probe->calledAfterKill = true;
    if (probe->inside.fetch_add(1) != 0)
        probe->overlapped = true;
    probe->seenId = id;
    std::this_thread::sleep_for(probe->work);
    probe->inside.fetch_sub(1);
    probe->calls.fetch_add(1);
}

// The callback of a timer that reports to `probe`.
auto Ticks(Probe &probe)
{
    return [&probe](uint32_t id) { Tick(&probe, id); };
}

bool WaitForCalls(const Probe &probe, int n)
{
    auto deadline = std::chrono::steady_clock::now() + 10s;
    while (probe.calls.load() < n) {
        if (std::chrono::steady_clock::now() > deadline)
            return false;
        std::this_thread::sleep_for(1ms);
    }
    return true;
}

} // namespace

TEST(PeriodicTimer, TicksRepeatedlyWithItsOwnId)
{
    Probe probe;
    uint32_t id = platform::StartPeriodicTimer(5, Ticks(probe));
    ASSERT_NE(id, 0u);
    EXPECT_TRUE(WaitForCalls(probe, 5));
    EXPECT_TRUE(platform::KillPeriodicTimer(id));
    EXPECT_EQ(probe.seenId.load(), id);
}

TEST(PeriodicTimer, CallbacksNeverOverlapEvenWhenSlowerThanThePeriod)
{
    Probe probe;
    probe.work = 15ms; // three periods
    uint32_t id = platform::StartPeriodicTimer(5, Ticks(probe));
    ASSERT_NE(id, 0u);
    EXPECT_TRUE(WaitForCalls(probe, 4));
    platform::KillPeriodicTimer(id);
    EXPECT_FALSE(probe.overlapped.load());
}

TEST(PeriodicTimer, NoCallbackRunsOnceKillHasReturned)
{
    for (int round = 0; round < 20; ++round) {
        Probe probe;
        probe.work = 2ms;
        uint32_t id = platform::StartPeriodicTimer(1, Ticks(probe));
        ASSERT_NE(id, 0u);
        ASSERT_TRUE(WaitForCalls(probe, 1));
        ASSERT_TRUE(platform::KillPeriodicTimer(id));
        probe.killed = true;
        EXPECT_EQ(probe.inside.load(), 0);
        std::this_thread::sleep_for(5ms);
        EXPECT_FALSE(probe.calledAfterKill.load());
    }
}

namespace {

std::atomic<int> selfKillCalls{0};

void KillsItself(uint32_t id)
{
    selfKillCalls.fetch_add(1);
    platform::KillPeriodicTimer(id);
}

} // namespace

TEST(PeriodicTimer, KillFromItsOwnCallbackEndsAfterThatCall)
{
    uint32_t id = platform::StartPeriodicTimer(2, KillsItself);
    ASSERT_NE(id, 0u);
    auto deadline = std::chrono::steady_clock::now() + 10s;
    while (selfKillCalls.load() == 0 && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(1ms);
    std::this_thread::sleep_for(20ms);
    EXPECT_EQ(selfKillCalls.load(), 1);
    EXPECT_FALSE(platform::KillPeriodicTimer(id)); // already gone
}

TEST(PeriodicTimer, RefusesWhatCannotRun)
{
    Probe probe;
    EXPECT_EQ(platform::StartPeriodicTimer(0, Ticks(probe)), 0u);
    EXPECT_EQ(platform::StartPeriodicTimer(10, static_cast<void (*)(uint32_t)>(nullptr)), 0u);
    EXPECT_EQ(platform::StartPeriodicTimer(10, std::unique_ptr<platform::TimerCallback>()), 0u);
    EXPECT_FALSE(platform::KillPeriodicTimer(0));
    EXPECT_FALSE(platform::KillPeriodicTimer(0xFFFFFFFF));
}

TEST(PeriodicTimer, IdsAreDistinct)
{
    Probe a, b;
    uint32_t ia = platform::StartPeriodicTimer(50, Ticks(a));
    uint32_t ib = platform::StartPeriodicTimer(50, Ticks(b));
    EXPECT_NE(ia, 0u);
    EXPECT_NE(ia, ib);
    EXPECT_TRUE(platform::KillPeriodicTimer(ia));
    EXPECT_TRUE(platform::KillPeriodicTimer(ib));
}

namespace {

// A timer that rests whenever it has nothing to do: a callback takes the handed-over work if
// there is any, and otherwise rests, then looks at the work again (as the receiver's tick does).
struct RestingProbe {
    platform::TimerRest rest;
    std::atomic<int> calls{0};
    std::atomic<uint32_t> work{0}; // handed over by another thread, then it resumes the timer
    std::atomic<int> taken{0};
    std::atomic<bool> keepRunning{false};
    std::atomic<long long> lastCallNs{0};
};

long long MonotonicNs()
{
    return std::chrono::duration_cast<std::chrono::nanoseconds>(
               std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

void RestingTick(RestingProbe *probe)
{
    probe->lastCallNs = MonotonicNs();
    probe->calls.fetch_add(1);
    if (probe->work.exchange(0, std::memory_order_seq_cst) != 0)
        probe->taken.fetch_add(1);
    if (probe->keepRunning.load())
        return;
    probe->rest.Rest();
    if (probe->work.load(std::memory_order_seq_cst) != 0)
        probe->rest.Resume();
}

bool WaitFor(const std::function<bool()> &done, std::chrono::milliseconds limit)
{
    const auto deadline = std::chrono::steady_clock::now() + limit;
    while (!done()) {
        if (std::chrono::steady_clock::now() > deadline)
            return false;
        std::this_thread::sleep_for(1ms);
    }
    return true;
}

platform::PeriodicTimerOptions RestingOptions(RestingProbe &probe)
{
    platform::PeriodicTimerOptions options;
    options.rest = &probe.rest;
    return options;
}

// Starts a resting timer that reports to `probe`.
uint32_t StartResting(uint32_t periodMs, RestingProbe &probe)
{
    return platform::StartPeriodicTimer(
        periodMs, [&probe](uint32_t) { RestingTick(&probe); }, RestingOptions(probe));
}

} // namespace

TEST(PeriodicTimerRest, RestsUntilResumedThenTicksAtOnceAndFromThereEveryPeriod)
{
    RestingProbe probe;
    // A long period: a callback well inside it can only come from the resume.
    const uint32_t id = StartResting(1000, probe);
    ASSERT_NE(id, 0u);
    ASSERT_TRUE(WaitFor([&] { return probe.rest.Resting(); }, 10s));
    EXPECT_EQ(probe.calls.load(), 1);
    std::this_thread::sleep_for(50ms);
    EXPECT_EQ(probe.calls.load(), 1);

    probe.keepRunning = true;
    const long long resumedNs = MonotonicNs();
    EXPECT_TRUE(probe.rest.Resume());
    ASSERT_TRUE(WaitFor([&] { return probe.calls.load() == 2; }, 10s));
    EXPECT_LT(probe.lastCallNs.load() - resumedNs, 500'000'000) << "not at once";
    EXPECT_FALSE(probe.rest.Resume()) << "a running timer has nothing to resume";

    // The period counts from the resumed callback on.
    const long long resumedCallNs = probe.lastCallNs.load();
    ASSERT_TRUE(WaitFor([&] { return probe.calls.load() == 3; }, 10s));
    EXPECT_GE(probe.lastCallNs.load() - resumedCallNs, 900'000'000);
    EXPECT_TRUE(platform::KillPeriodicTimer(id));
}

TEST(PeriodicTimerRest, KillEndsARestingTimerAndNothingResumesIt)
{
    RestingProbe probe;
    const uint32_t id = StartResting(2, probe);
    ASSERT_NE(id, 0u);
    ASSERT_TRUE(WaitFor([&] { return probe.rest.Resting(); }, 10s));
    ASSERT_TRUE(platform::KillPeriodicTimer(id)); // returns: the resting thread was woken
    const int calls = probe.calls.load();
    EXPECT_FALSE(probe.rest.Resume());
    std::this_thread::sleep_for(20ms);
    EXPECT_EQ(probe.calls.load(), calls);
}

TEST(PeriodicTimerRest, WorkHandedOverWhileTheCallbackGoesToRestIsNeverLeft)
{
    // The producer hands over one piece of work at a time and resumes; each must be taken by a
    // callback. Every callback rests, so the timer's kernel timer stays disarmed: a resume lost
    // between a callback's look at the work and its rest would leave the work lying for good.
    RestingProbe probe;
    const uint32_t id = StartResting(10, probe);
    ASSERT_NE(id, 0u);
    ASSERT_TRUE(WaitFor([&] { return probe.rest.Resting(); }, 10s));
    for (int i = 1; i <= 20000; ++i) {
        probe.work.store(1, std::memory_order_seq_cst);
        probe.rest.Resume();
        // Spinning, so that the next handover often comes while the callback that took this one
        // is on its way to rest.
        const auto deadline = std::chrono::steady_clock::now() + 10s;
        while (probe.taken.load() != i && std::chrono::steady_clock::now() < deadline)
            std::this_thread::yield();
        ASSERT_EQ(probe.taken.load(), i) << "handover " << i << " was left lying";
    }
    EXPECT_TRUE(platform::KillPeriodicTimer(id));
}
