#include "platform/core/thread.h"

#include <pthread.h>
#include <sched.h>

namespace platform {

namespace {

void RaiseToTimeCritical(pthread_t handle)
{
    // SCHED_FIFO at the top priority is the nearest thing to a time-critical Windows thread.
    // The threads we raise block in poll() almost all the time, so they cannot starve the
    // system. A refusal (EPERM without CAP_SYS_NICE or an RLIMIT_RTPRIO) is deliberately silent.
    sched_param param{};
    param.sched_priority = sched_get_priority_max(SCHED_FIFO);
    if (param.sched_priority < 0)
        return;
    (void)pthread_setschedparam(handle, SCHED_FIFO, &param);
}

} // namespace

void RaiseToTimeCritical(std::thread &thread)
{
    if (thread.joinable())
        RaiseToTimeCritical(thread.native_handle());
}

void RaiseCurrentToTimeCritical()
{
    RaiseToTimeCritical(pthread_self());
}

} // namespace platform
