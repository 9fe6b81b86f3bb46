// SPDX-License-Identifier: MIT
#include "platform/core/periodic_timer.h"

#include "platform/core/futex_wait.h"
#include "platform/core/thread.h"

#include <atomic>
#include <cerrno>
#include <map>
#include <memory>
#include <mutex>
#include <new>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/timerfd.h>
#include <system_error>
#include <thread>
#include <unistd.h>

namespace platform {

namespace {

itimerspec Periodic(uint32_t periodMs)
{
    itimerspec period{};
    period.it_interval.tv_sec = periodMs / 1000;
    period.it_interval.tv_nsec = static_cast<long>(periodMs % 1000) * 1000000L;
    period.it_value = period.it_interval;
    return period;
}

// One running timer: a timerfd for the period and an eventfd that asks the thread to end.
class Timer {
public:
    Timer(uint32_t id, std::unique_ptr<TimerCallback> callback, uint32_t periodMs,
          const PeriodicTimerOptions &options)
        : id_(id), callback_(std::move(callback)), periodMs_(periodMs), priority_(options.priority),
          rest_(options.rest)
    {
    }
    ~Timer()
    {
        if (timerFd_ >= 0)
            close(timerFd_);
        if (stopFd_ >= 0)
            close(stopFd_);
    }
    Timer(const Timer &) = delete;
    Timer &operator=(const Timer &) = delete;

    bool Arm()
    {
        timerFd_ = timerfd_create(CLOCK_MONOTONIC, TFD_CLOEXEC);
        stopFd_ = eventfd(0, EFD_CLOEXEC);
        if (timerFd_ < 0 || stopFd_ < 0)
            return false;
        if (rest_ != nullptr)
            rest_->StateWord().store(TimerRest::State::Running, std::memory_order_seq_cst);
        const itimerspec period = Periodic(periodMs_);
        return timerfd_settime(timerFd_, 0, &period, nullptr) == 0;
    }

    void Run()
    {
        SetCurrentRealtimePriority(priority_);
        pollfd fds[2] = {{timerFd_, POLLIN, 0}, {stopFd_, POLLIN, 0}};
        for (;;) {
            if (stopping_.load(std::memory_order_seq_cst))
                return;
            if (rest_ != nullptr && !FollowRest())
                continue;
            int n = poll(fds, 2, -1);
            if (n < 0) {
                if (errno == EINTR)
                    continue;
                return;
            }
            if (fds[1].revents != 0 || stopping_.load(std::memory_order_acquire))
                return;
            if (fds[0].revents & POLLIN) {
                uint64_t expirations = 0;
                if (read(timerFd_, &expirations, sizeof expirations) != sizeof expirations)
                    continue;
                callback_->Tick(id_);
            }
        }
    }

    void RequestStop()
    {
        // In this order: a callback that rests after the stop was asked for finds stopping_
        // set at the top of the loop, and a thread asleep on the rest word is woken.
        stopping_.store(true, std::memory_order_seq_cst);
        if (rest_ != nullptr) {
            rest_->StateWord().store(TimerRest::State::Stopping, std::memory_order_seq_cst);
            WakeWordWaiters(&rest_->StateWord());
        }
        uint64_t one = 1;
        (void)!write(stopFd_, &one, sizeof one);
    }

    std::thread thread;

private:
    // Does what the rest word asks: false after sleeping through a rest or running a resumed
    // callback (the loop then looks again), true when the timer simply runs on.
    bool FollowRest()
    {
        std::atomic<TimerRest::State> &word = rest_->StateWord();
        switch (word.load(std::memory_order_seq_cst)) {
        case TimerRest::State::Resting: {
            // A kernel timer left armed would still wake the CPU every period.
            const itimerspec disarmed{};
            timerfd_settime(timerFd_, 0, &disarmed, nullptr);
            const WordWait wait{&word, static_cast<uint32_t>(TimerRest::State::Resting)};
            WaitForWords({&wait, 1}, std::nullopt);
            return false;
        }
        case TimerRest::State::Resumed: {
            TimerRest::State resumed = TimerRest::State::Resumed;
            if (!word.compare_exchange_strong(resumed, TimerRest::State::Running,
                                              std::memory_order_seq_cst))
                return false; // being killed
            // Arming resets the count of expirations, so none from before the rest is left.
            const itimerspec period = Periodic(periodMs_);
            timerfd_settime(timerFd_, 0, &period, nullptr);
            callback_->Tick(id_);
            return false;
        }
        default:
            return true;
        }
    }

    const uint32_t id_;
    const std::unique_ptr<TimerCallback> callback_;
    const uint32_t periodMs_;
    const int priority_;
    TimerRest *const rest_;
    int timerFd_ = -1;
    int stopFd_ = -1;
    std::atomic<bool> stopping_{false};
};

// Start and kill are rare and never on a tick, so one mutex over the table is enough.
std::mutex tableMutex;
std::map<uint32_t, std::shared_ptr<Timer>> timers;
uint32_t lastId = 0;

} // namespace

void TimerRest::Rest()
{
    State running = State::Running;
    state_.compare_exchange_strong(running, State::Resting, std::memory_order_seq_cst);
}

bool TimerRest::Resume()
{
    // The plain look first: a running timer, the usual case, costs no locked instruction.
    if (state_.load(std::memory_order_seq_cst) != State::Resting)
        return false;
    State resting = State::Resting;
    if (!state_.compare_exchange_strong(resting, State::Resumed, std::memory_order_seq_cst))
        return false;
    WakeWordWaiters(&state_);
    return true;
}

uint32_t StartPeriodicTimer(uint32_t periodMs, std::unique_ptr<TimerCallback> callback,
                            const PeriodicTimerOptions &options)
{
    if (periodMs == 0 || callback == nullptr)
        return 0;

    std::lock_guard lock(tableMutex);
    uint32_t id = ++lastId;
    if (id == 0)
        id = ++lastId;

    std::shared_ptr<Timer> timer;
    try {
        timer = std::make_shared<Timer>(id, std::move(callback), periodMs, options);
        if (!timer->Arm())
            return 0;
        // The entry first: once the thread runs, nothing may fail any more, or the timer would
        // tick with nobody able to kill it.
        timers.emplace(id, timer);
    } catch (const std::bad_alloc &) {
        return 0;
    }
    try {
        // The thread holds its own reference so that a kill from inside the callback can let
        // go of the table's reference while the thread is still finishing.
        timer->thread = std::thread([timer] { timer->Run(); });
    } catch (const std::exception &) { // no thread (std::system_error) or no memory
        timers.erase(id);
        return 0;
    }
    return id;
}

bool KillPeriodicTimer(uint32_t timerId)
{
    std::shared_ptr<Timer> timer;
    {
        std::lock_guard lock(tableMutex);
        auto it = timers.find(timerId);
        if (it == timers.end())
            return false;
        timer = std::move(it->second);
        timers.erase(it);
    }

    timer->RequestStop();
    if (timer->thread.get_id() == std::this_thread::get_id())
        timer->thread.detach();
    else
        timer->thread.join();
    return true;
}

} // namespace platform
