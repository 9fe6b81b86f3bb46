// Periodic timers: they tick, never overlap, and are really gone once killed.
#include "platform/core/periodic_timer.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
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

void Tick(uint32_t id, uint32_t message, uintptr_t user, uintptr_t r1, uintptr_t r2)
{
    auto *probe = reinterpret_cast<Probe *>(user);
    EXPECT_EQ(message, 0u);
    EXPECT_EQ(r1, 0u);
    EXPECT_EQ(r2, 0u);
    if (probe->killed.load())
        probe->calledAfterKill = true;
    if (probe->inside.fetch_add(1) != 0)
        probe->overlapped = true;
    probe->seenId = id;
    std::this_thread::sleep_for(probe->work);
    probe->inside.fetch_sub(1);
    probe->calls.fetch_add(1);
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
    uint32_t id = platform::StartPeriodicTimer(5, 2, Tick, reinterpret_cast<uintptr_t>(&probe));
    ASSERT_NE(id, 0u);
    EXPECT_TRUE(WaitForCalls(probe, 5));
    EXPECT_TRUE(platform::KillPeriodicTimer(id));
    EXPECT_EQ(probe.seenId.load(), id);
}

TEST(PeriodicTimer, CallbacksNeverOverlapEvenWhenSlowerThanThePeriod)
{
    Probe probe;
    probe.work = 15ms; // three periods
    uint32_t id = platform::StartPeriodicTimer(5, 2, Tick, reinterpret_cast<uintptr_t>(&probe));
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
        uint32_t id =
            platform::StartPeriodicTimer(1, 1, Tick, reinterpret_cast<uintptr_t>(&probe));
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

void KillsItself(uint32_t id, uint32_t, uintptr_t, uintptr_t, uintptr_t)
{
    selfKillCalls.fetch_add(1);
    platform::KillPeriodicTimer(id);
}

} // namespace

TEST(PeriodicTimer, KillFromItsOwnCallbackEndsAfterThatCall)
{
    uint32_t id = platform::StartPeriodicTimer(2, 1, KillsItself, 0);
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
    EXPECT_EQ(platform::StartPeriodicTimer(0, 1, Tick, 0), 0u);
    EXPECT_EQ(platform::StartPeriodicTimer(10, 1, nullptr, 0), 0u);
    EXPECT_FALSE(platform::KillPeriodicTimer(0));
    EXPECT_FALSE(platform::KillPeriodicTimer(0xFFFFFFFF));
}

TEST(PeriodicTimer, IdsAreDistinct)
{
    Probe a, b;
    uint32_t ia = platform::StartPeriodicTimer(50, 2, Tick, reinterpret_cast<uintptr_t>(&a));
    uint32_t ib = platform::StartPeriodicTimer(50, 2, Tick, reinterpret_cast<uintptr_t>(&b));
    EXPECT_NE(ia, 0u);
    EXPECT_NE(ia, ib);
    EXPECT_TRUE(platform::KillPeriodicTimer(ia));
    EXPECT_TRUE(platform::KillPeriodicTimer(ib));
}
