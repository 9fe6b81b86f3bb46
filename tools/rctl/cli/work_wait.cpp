// SPDX-License-Identifier: MIT
#include "tools/rctl/cli/work_wait.h"

#include "platform/messaging/window_messages.h"

#include <cerrno>
#include <cstring>
#include <sys/epoll.h>
#include <sys/timerfd.h>
#include <unistd.h>

namespace rctl {

// Gathers the thread's messages, the stop signals and an optional deadline in one epoll
// descriptor, so a command can sleep on all of them at once. The constructor gives up at the first
// failure and leaves the cause in error_, so callers check ok() before they wait. CatchStopSignals
// has to run first, because StopSignalFd() is -1 until then.
WorkWait::WorkWait(const StopLimits &limits, std::chrono::steady_clock::time_point start)
{
    epoll_ = epoll_create1(EPOLL_CLOEXEC);
    if (epoll_ < 0) {
        error_ = std::string("cannot make an epoll descriptor: ") + std::strerror(errno);
        return;
    }
    const int messages = platform::ThreadMessageFd();
    if (messages < 0 || !Add(messages)) {
        error_ = "the message service cannot be used";
        return;
    }
    if (StopSignalFd() < 0 || !Add(StopSignalFd())) {
        error_ = "cannot watch for SIGINT and SIGTERM";
        return;
    }
    if (limits.duration.count() == 0)
        return;
    // steady_clock is CLOCK_MONOTONIC: once the timer fires, LimitReached agrees.
    timer_ = timerfd_create(CLOCK_MONOTONIC, TFD_NONBLOCK | TFD_CLOEXEC);
    // An absolute deadline counted from `start`, so time already spent is included. An end of 12.5
    // s splits into tv_sec 12 and tv_nsec 500000000.
    const auto end = std::chrono::duration_cast<std::chrono::nanoseconds>(
        (start + limits.duration).time_since_epoch());
    itimerspec when{};
    when.it_value.tv_sec = static_cast<time_t>(end.count() / 1000000000);
    when.it_value.tv_nsec = static_cast<long>(end.count() % 1000000000);
    if (timer_ < 0 || timerfd_settime(timer_, TFD_TIMER_ABSTIME, &when, nullptr) != 0 ||
        !Add(timer_))
        error_ = std::string("cannot set a timer for --seconds: ") + std::strerror(errno);
}

WorkWait::~WorkWait()
{
    // Closes just the two descriptors created here; the added ones stay open for their owners.
    if (timer_ >= 0)
        close(timer_);
    if (epoll_ >= 0)
        close(epoll_);
}

bool WorkWait::ok(std::string *error) const
{
    if (error_.empty())
        return true;
    *error = error_;
    return false;
}

bool WorkWait::Add(int fd)
{
    epoll_event event{};
    event.events = EPOLLIN;
    event.data.fd = fd;
    return epoll_ctl(epoll_, EPOLL_CTL_ADD, fd, &event) == 0;
}

void WorkWait::WaitAndDispatch()
{
    // One event is enough: its content is not used, and level-triggered epoll reports a descriptor
    // again while it stays readable.
    epoll_event event{};
    (void)epoll_wait(epoll_, &event, 1, -1); // EINTR: the caller looks at the stop flag
    Dispatch();
}

void WorkWait::Dispatch()
{
    platform::DispatchMessages(0);
}

} // namespace rctl
