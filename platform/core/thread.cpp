// SPDX-License-Identifier: MIT
#include "platform/core/thread.h"

#include <algorithm>
#include <pthread.h>
#include <sched.h>

namespace platform {

namespace {

bool SetRealtimePriority(pthread_t handle, int priority)
{
    // The threads we raise block in poll() or a futex almost all the time, so they cannot
    // starve the system; a modest priority keeps them from holding up the kernel's own threads
    // and the audio servers. A refusal (EPERM without CAP_SYS_NICE or an RLIMIT_RTPRIO) leaves
    // the thread where it is, which is what the default scheduler asks for anyway.
    sched_param param{};
    if (priority <= 0)
        return pthread_setschedparam(handle, SCHED_OTHER, &param) == 0;
    param.sched_priority = std::min(priority, kMaxRealtimePriority);
    return pthread_setschedparam(handle, SCHED_FIFO, &param) == 0;
}

} // namespace

bool SetRealtimePriority(std::thread &thread, int priority)
{
    return thread.joinable() && SetRealtimePriority(thread.native_handle(), priority);
}

bool SetCurrentRealtimePriority(int priority)
{
    return SetRealtimePriority(pthread_self(), priority);
}

} // namespace platform
