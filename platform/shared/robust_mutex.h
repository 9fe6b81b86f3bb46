// SPDX-License-Identifier: MIT
// A mutex that lives in memory shared between processes and survives the death of its owner.
#pragma once

#include "platform/core/futex_wait.h"

#include <cstdint>
#include <pthread.h>
#include <span>

namespace platform {

/// How long a process waits for the lock of data it shares with other processes before it
/// gives up: long enough for any change a running holder makes, short enough that a stopped
/// holder (SIGSTOP, Ctrl-Z, a debugger) is reported rather than waited for.
inline constexpr int kSharedLockTimeoutMs = 1000;

/// Who holds a mutex, as one look at it finds.
struct LockHolder {
    int32_t thread = 0;   ///< the holding thread's id; 0 when the mutex is free
    int32_t process = 0;  ///< the process of that thread; 0 when free or no longer there
    bool stopped = false; ///< that thread is stopped: it lets go only after a SIGCONT
};

/// Process-shared robust mutex. Place it in a shared mapping (constructed once, by whoever sets
/// the initial contents); it needs no destructor. When an owner dies holding it, the next Lock()
/// still succeeds and reports that the guarded data may be half-updated.
class RobustMutex {
public:
    RobustMutex();
    RobustMutex(const RobustMutex &) = delete;
    RobustMutex &operator=(const RobustMutex &) = delete;

    /// Waits for the mutex. Returns true when the previous owner died holding it.
    bool Lock();
    /// Takes the mutex only when free; `ownerDied` (optional) tells as for Lock(). False when busy.
    bool TryLock(bool *ownerDied = nullptr);
    /// Waits at most `timeoutMs` for the mutex, so that a holder that is stopped cannot hold
    /// the caller up for good. False when the time ran out; `ownerDied` (optional) as for Lock().
    bool LockFor(int timeoutMs, bool *ownerDied = nullptr);
    /// Releases the mutex; only its owner calls this.
    void Unlock();

    /// True while some live thread (in any process) holds the mutex. Used as a life mark: a
    /// thread that holds its mutex for its whole life is alive exactly while this says so.
    /// Only looks: it never takes the mutex, so any number of checks may run at once.
    bool IsHeld() const;
    /// Who holds the mutex now, from the holder's thread id that the kernel keeps in the
    /// mutex word (exact, and never half-written), and /proc for its process and state. Only
    /// looks, like IsHeld(); for messages that name who holds the others up.
    LockHolder Holder() const;

    /// True when the mutex's memory holds what a RobustMutex can be (its kind, and an owner
    /// field that agrees with its lock word): false after another process wrote over it. Only
    /// looks, a few loads; any thread.
    bool IsWellFormed() const;

    /// Sets the mutex back to unlocked and consistent; only when nobody can be using it.
    void Reinitialise();

    // Waiting for a holder to let go without queueing for the mutex: a thread that must also
    // wake for other reasons (a word of its own process changing) cannot sleep in Lock().

    /// As TryLock, and marks a mutex it takes so that its release, or its holder's death, wakes
    /// the threads sleeping in WaitWhileHeld. Those threads take the mutex with this call.
    bool TryLockAmongWaiters(bool *ownerDied = nullptr);
    /// Sleeps while another thread holds the mutex, without taking it: returns once it is free or
    /// its holder has died, once one of `others` changes (see WaitForWords), at `deadline`, or
    /// early; callers look again. A caller that holds the mutex waits for `others` only.
    void WaitWhileHeld(std::span<const WordWait> others, WaitDeadline deadline);
    /// Wakes every thread sleeping in WaitWhileHeld on this mutex, in any process: for a sleeper
    /// that leaves after a wake-up that may have been meant for the mutex's next holder.
    void WakeWaiters();

private:
    void Initialise();

    pthread_mutex_t mutex_;
};

/// Holds a RobustMutex for a scope.
class RobustLock {
public:
    /// Waits for the mutex for as long as it takes.
    explicit RobustLock(RobustMutex &mutex) : mutex_(mutex) { ownerDied_ = mutex_.Lock(); }
    /// Waits at most `timeoutMs` (see LockFor); Taken() tells whether it got the mutex.
    RobustLock(RobustMutex &mutex, int timeoutMs) : mutex_(mutex)
    {
        taken_ = mutex_.LockFor(timeoutMs, &ownerDied_);
    }
    ~RobustLock()
    {
        if (taken_)
            mutex_.Unlock();
    }
    RobustLock(const RobustLock &) = delete;
    RobustLock &operator=(const RobustLock &) = delete;

    /// True when the mutex is held for the scope; false only when a timed wait gave up.
    bool Taken() const { return taken_; }
    /// True when the previous owner died holding the mutex.
    bool OwnerDied() const { return ownerDied_; }
    /// After a wait that gave up: who holds the mutex (maybe nobody by now).
    LockHolder Holder() const { return mutex_.Holder(); }

private:
    RobustMutex &mutex_;
    bool taken_ = true;
    bool ownerDied_ = false;
};

} // namespace platform
