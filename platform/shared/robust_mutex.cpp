#include "platform/shared/robust_mutex.h"

#include <cerrno>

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

bool RobustMutex::IsHeld()
{
    int rc = pthread_mutex_trylock(&mutex_);
    if (rc == 0 || rc == EOWNERDEAD) {
        if (rc == EOWNERDEAD)
            pthread_mutex_consistent(&mutex_);
        pthread_mutex_unlock(&mutex_);
        return false;
    }
    // EBUSY (another holder) or EDEADLK (the caller itself holds it).
    return rc != ENOTRECOVERABLE;
}

} // namespace platform
