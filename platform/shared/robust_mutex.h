// A mutex that lives in memory shared between processes and survives the death of its owner.
#pragma once

#include <pthread.h>

namespace platform {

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

    /// Sets the mutex back to unlocked and consistent; only when nobody can be using it.
    void Reinitialise();

private:
    void Initialise();

    pthread_mutex_t mutex_;
};

/// Holds a RobustMutex for a scope.
class RobustLock {
public:
    explicit RobustLock(RobustMutex &mutex) : mutex_(mutex) { ownerDied_ = mutex_.Lock(); }
    ~RobustLock() { mutex_.Unlock(); }
    RobustLock(const RobustLock &) = delete;
    RobustLock &operator=(const RobustLock &) = delete;

    /// True when the previous owner died holding the mutex.
    bool OwnerDied() const { return ownerDied_; }

private:
    RobustMutex &mutex_;
    bool ownerDied_ = false;
};

} // namespace platform
