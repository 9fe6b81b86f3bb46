// SPDX-License-Identifier: MIT
#include "platform/core/event.h"

namespace platform {

// Keeps a flag under a mutex beside a condition variable. Wait tests the flag, not the wake-up, so
// an earlier Set returns at once and a spurious wake does not count.
void ManualResetEvent::Set()
{
    {
        std::lock_guard lock(mutex_);
        signalled_ = true;
    }
    cond_.notify_all();
}

void ManualResetEvent::Reset()
{
    std::lock_guard lock(mutex_);
    signalled_ = false;
}

bool ManualResetEvent::Wait(std::chrono::milliseconds timeout)
{
    std::unique_lock lock(mutex_);
    return cond_.wait_for(lock, timeout, [this] { return signalled_; });
}

bool ManualResetEvent::IsSet()
{
    std::lock_guard lock(mutex_);
    return signalled_;
}

} // namespace platform
