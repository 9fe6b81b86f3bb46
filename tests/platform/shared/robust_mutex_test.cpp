// SPDX-License-Identifier: MIT
// A robust lock whose holder is stopped: a bounded wait gives up, and the holder is named with
// its state, with a real process holding the lock (shared_peer) stopped with SIGSTOP.
#include "tests/platform/shared/test_section.h"
#include "tests/support/child_process.h"

#include "platform/core/process_state.h"
#include "platform/shared/robust_mutex.h"
#include "platform/shared/shared_section.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <csignal>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

namespace {

using irrtest::ChildProcess;
using platform::RunState;

// Waits (a few seconds at most) until process `pid` is in `state`.
bool Reaches(pid_t pid, RunState state)
{
    for (int i = 0; i < 500; ++i) {
        if (platform::ReadRunState(pid) == state)
            return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return false;
}

class RobustMutexTest : public ::testing::Test {
protected:
    irrtest::ScopedRuntimeDir runtime_;
};

TEST_F(RobustMutexTest, AStoppedHolderIsNamedAndABoundedWaitGivesUpUntilItIsContinued)
{
    auto shared = platform::SharedData<irrtest::TestShared>::Attach(irrtest::kTestSectionName);
    ASSERT_TRUE(shared);
    EXPECT_EQ(shared->lock.Holder().process, 0) << "free: nobody holds it";

    auto peer = ChildProcess::Start({SHARED_PEER, "lock"});
    ASSERT_TRUE(peer && peer->WaitForLine("locked"));
    peer->Kill(SIGSTOP);
    ASSERT_TRUE(Reaches(peer->Pid(), RunState::Stopped));

    platform::LockHolder holder = shared->lock.Holder();
    EXPECT_EQ(holder.process, peer->Pid());
    EXPECT_EQ(holder.thread, peer->Pid()) << "its main thread took it";
    EXPECT_TRUE(holder.stopped);
    {
        platform::RobustLock lock(shared->lock, 100);
        EXPECT_FALSE(lock.Taken());
        EXPECT_EQ(lock.Holder().process, peer->Pid());
        EXPECT_TRUE(lock.Holder().stopped);
    } // and lets go of nothing it did not take

    peer->Kill(SIGCONT);
    ASSERT_TRUE(Reaches(peer->Pid(), RunState::Running));
    holder = shared->lock.Holder();
    EXPECT_EQ(holder.process, peer->Pid());
    EXPECT_FALSE(holder.stopped);

    // Killed while it holds the lock: the bounded wait takes the lock over from the dead holder.
    peer->Kill(SIGKILL);
    peer->Wait();
    platform::RobustLock lock(shared->lock, platform::kSharedLockTimeoutMs);
    EXPECT_TRUE(lock.Taken());
    EXPECT_TRUE(lock.OwnerDied());
}

TEST(ProcessState, StatesAndThreadsOfRealProcesses)
{
    EXPECT_EQ(platform::ReadRunState(getpid()), RunState::Running);
    EXPECT_EQ(platform::ProcessOfThread(getpid()), getpid());
    // A thread other than the main one is found in its process.
    std::atomic<bool> done{false};
    std::atomic<int32_t> live{0};
    std::thread other([&] {
        live = static_cast<int32_t>(gettid());
        while (!done)
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
    });
    while (live == 0)
        std::this_thread::yield();
    EXPECT_EQ(platform::ProcessOfThread(live), getpid());
    done = true;
    other.join();

    // A zombie holds nothing; no such process is gone too.
    const pid_t child = fork();
    if (child == 0)
        _exit(0);
    ASSERT_GT(child, 0);
    EXPECT_TRUE(Reaches(child, RunState::Gone));
    waitpid(child, nullptr, 0);
    EXPECT_EQ(platform::ReadRunState(child), RunState::Gone);
    EXPECT_EQ(platform::ReadRunState(0), RunState::Gone);
    EXPECT_EQ(platform::ReadRunState(-1), RunState::Gone);
}

} // namespace
