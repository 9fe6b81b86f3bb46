#include "platform/core/periodic_timer.h"

#include "platform/core/thread.h"

#include <atomic>
#include <cerrno>
#include <map>
#include <memory>
#include <mutex>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/timerfd.h>
#include <thread>
#include <unistd.h>

namespace platform {

namespace {

// One running timer: a timerfd for the period and an eventfd that asks the thread to end.
class Timer {
public:
    Timer(uint32_t id, TimerCallback callback, uintptr_t user)
        : id_(id), callback_(callback), user_(user)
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

    bool Arm(uint32_t periodMs)
    {
        timerFd_ = timerfd_create(CLOCK_MONOTONIC, TFD_CLOEXEC);
        stopFd_ = eventfd(0, EFD_CLOEXEC);
        if (timerFd_ < 0 || stopFd_ < 0)
            return false;
        itimerspec period{};
        period.it_interval.tv_sec = periodMs / 1000;
        period.it_interval.tv_nsec = static_cast<long>(periodMs % 1000) * 1000000L;
        period.it_value = period.it_interval;
        return timerfd_settime(timerFd_, 0, &period, nullptr) == 0;
    }

    void Run()
    {
        RaiseCurrentToTimeCritical();
        pollfd fds[2] = {{timerFd_, POLLIN, 0}, {stopFd_, POLLIN, 0}};
        for (;;) {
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
                callback_(id_, 0, user_, 0, 0);
            }
        }
    }

    void RequestStop()
    {
        stopping_.store(true, std::memory_order_release);
        uint64_t one = 1;
        (void)!write(stopFd_, &one, sizeof one);
    }

    std::thread thread;

private:
    const uint32_t id_;
    const TimerCallback callback_;
    const uintptr_t user_;
    int timerFd_ = -1;
    int stopFd_ = -1;
    std::atomic<bool> stopping_{false};
};

// Start and kill are rare and never on a tick, so one mutex over the table is enough.
std::mutex tableMutex;
std::map<uint32_t, std::shared_ptr<Timer>> timers;
uint32_t lastId = 0;

} // namespace

uint32_t StartPeriodicTimer(uint32_t periodMs, uint32_t /*resolutionMs*/, TimerCallback callback,
                            uintptr_t user)
{
    if (periodMs == 0 || callback == nullptr)
        return 0;

    std::lock_guard lock(tableMutex);
    uint32_t id = ++lastId;
    if (id == 0)
        id = ++lastId;

    auto timer = std::make_shared<Timer>(id, callback, user);
    if (!timer->Arm(periodMs))
        return 0;
    try {
        // The thread holds its own reference so that a kill from inside the callback can let
        // go of the table's reference while the thread is still finishing.
        timer->thread = std::thread([timer] { timer->Run(); });
    } catch (const std::system_error &) {
        return 0;
    }
    timers.emplace(id, std::move(timer));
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
