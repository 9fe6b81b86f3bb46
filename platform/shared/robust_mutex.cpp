// SPDX-License-Identifier: MIT
#include "platform/shared/robust_mutex.h"

#include "platform/core/process_state.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <linux/futex.h>
#include <sched.h>
#include <thread>
#include <unistd.h>

namespace platform {

RobustMutex::RobustMutex()
{
    Initialise();
}

void RobustMutex::Initialise()
{
    pthread_mutexattr_t attr;
    pthread_mutexattr_init(&attr);
    pthread_mutexattr_setpshared(&attr, PTHREAD_PROCESS_SHARED);
    pthread_mutexattr_setrobust(&attr, PTHREAD_MUTEX_ROBUST);
    pthread_mutex_init(&mutex_, &attr);
    pthread_mutexattr_destroy(&attr);
}

void RobustMutex::Reinitialise()
{
    pthread_mutex_destroy(&mutex_);
    Initialise();
}

bool RobustMutex::Lock()
{
    int rc = pthread_mutex_lock(&mutex_);
    if (rc == EOWNERDEAD) {
        // Every user of these mutexes repairs what it guards, so the mutex is made usable again.
        pthread_mutex_consistent(&mutex_);
        return true;
    }
    return false;
}

bool RobustMutex::TryLock(bool *ownerDied)
{
    int rc = pthread_mutex_trylock(&mutex_);
    if (ownerDied != nullptr)
        *ownerDied = rc == EOWNERDEAD;
    if (rc == EOWNERDEAD) {
        pthread_mutex_consistent(&mutex_);
        return true;
    }
    return rc == 0;
}

void RobustMutex::Unlock()
{
    pthread_mutex_unlock(&mutex_);
}

bool RobustMutex::LockFor(int timeoutMs, bool *ownerDied)
{
    // Tries rather than a timed lock: a timed lock that finds the owner dead is not seen as
    // taken by ThreadSanitizer, which then reports the unlock. The mutexes this serves guard
    // short changes, so a short sleep between tries costs nothing noticeable; the sleep grows,
    // so that a holder that stalls (a stopped process) costs the waiter little meanwhile.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    auto pause = std::chrono::microseconds(200);
    for (int attempt = 0;; ++attempt) {
        if (TryLock(ownerDied))
            return true;
        const auto now = std::chrono::steady_clock::now();
        if (now >= deadline)
            return false;
        if (attempt < 16) {
            sched_yield();
            continue;
        }
        std::this_thread::sleep_for(
            std::min(pause, std::chrono::duration_cast<std::chrono::microseconds>(deadline - now)));
        pause = std::min(pause * 2, std::chrono::microseconds(5000));
    }
}

bool RobustMutex::IsHeld() const
{
    // The futex word of a robust mutex holds its owner's thread id; when the owner ends, the
    // kernel clears the id (and marks the owner dead) before anyone else can look.
    static_assert(sizeof(mutex_.__data.__lock) == sizeof(int));
    const int word = __atomic_load_n(&mutex_.__data.__lock, __ATOMIC_ACQUIRE);
    return (static_cast<unsigned>(word) & FUTEX_TID_MASK) != 0;
}

LockHolder RobustMutex::Holder() const
{
    LockHolder holder;
    const int word = __atomic_load_n(&mutex_.__data.__lock, __ATOMIC_ACQUIRE);
    holder.thread = static_cast<int32_t>(static_cast<unsigned>(word) & FUTEX_TID_MASK);
    if (holder.thread == 0)
        return holder;
    // Every thread of a stopped process is stopped, the holder among them.
    holder.process = ProcessOfThread(holder.thread);
    holder.stopped = holder.process != 0 && ReadRunState(holder.thread) == RunState::Stopped;
    return holder;
}

bool RobustMutex::IsWellFormed() const
{
    // The kind is set at initialisation and never changes. The owner field is 0, a thread id
    // (of the holder, or of a holder that died) or glibc's mark of a dead holder's mutex not
    // yet made consistent (INT_MAX); never negative, and never the mark of a mutex given up
    // (INT_MAX - 1), which no user of these mutexes leaves behind.
    static const int kind = [] {
        RobustMutex fresh;
        return fresh.mutex_.__data.__kind;
    }();
    const int k = __atomic_load_n(&mutex_.__data.__kind, __ATOMIC_RELAXED);
    const int owner = __atomic_load_n(&mutex_.__data.__owner, __ATOMIC_RELAXED);
    return k == kind && owner >= 0 && owner != 0x7ffffffe;
}

// The waits below work on the mutex's lock word as the kernel's robust futexes define it: the
// holder's thread id, FUTEX_WAITERS while someone may sleep on it (the release and the kernel's
// clean-up after a dead holder then wake the sleepers), FUTEX_OWNER_DIED once the holder died.
namespace {

std::atomic_ref<int> LockWord(pthread_mutex_t &mutex)
{
    static_assert(std::atomic_ref<int>::is_always_lock_free);
    return std::atomic_ref<int>(mutex.__data.__lock);
}

} // namespace

bool RobustMutex::TryLockAmongWaiters(bool *ownerDied)
{
    if (!TryLock(ownerDied))
        return false;
    // A plain take clears the mark, and a sleeper that is not woken when this holder lets go or
    // dies would sleep on for ever.
    LockWord(mutex_).fetch_or(static_cast<int>(FUTEX_WAITERS), std::memory_order_acq_rel);
    return true;
}

void RobustMutex::WaitWhileHeld(std::span<const WordWait> others, WaitDeadline deadline)
{
    WordWait words[8];
    if (others.size() + 1 > std::size(words))
        return;
    std::atomic_ref<int> word = LockWord(mutex_);
    int value = word.load(std::memory_order_acquire);
    size_t count = 0;
    for (;;) {
        const int holder = value & FUTEX_TID_MASK;
        if (holder == 0)
            return; // free, or its holder died
        if (holder == gettid())
            break; // ours: only the other words can end the wait
        if ((value & FUTEX_WAITERS) == 0 &&
            !word.compare_exchange_weak(value, value | static_cast<int>(FUTEX_WAITERS),
                                        std::memory_order_acq_rel))
            continue;
        words[count++] = {&mutex_.__data.__lock,
                          static_cast<uint32_t>(value) | static_cast<uint32_t>(FUTEX_WAITERS)};
        break;
    }
    for (const WordWait &other : others)
        words[count++] = other;
    WaitForWords(std::span<const WordWait>(words, count), deadline);
}

void RobustMutex::WakeWaiters()
{
    WakeWordWaiters(&mutex_.__data.__lock);
}

} // namespace platform
