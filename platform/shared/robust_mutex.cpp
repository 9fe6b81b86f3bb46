#include "platform/shared/robust_mutex.h"

#include <cerrno>
#include <chrono>
#include <sched.h>
#include <thread>
#include <linux/futex.h>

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
    // short changes, so a short sleep between tries costs nothing noticeable.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    for (int attempt = 0;; ++attempt) {
        if (TryLock(ownerDied))
            return true;
        if (std::chrono::steady_clock::now() >= deadline)
            return false;
        if (attempt < 16)
            sched_yield();
        else
            std::this_thread::sleep_for(std::chrono::microseconds(200));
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

} // namespace platform
