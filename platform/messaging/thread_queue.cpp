#include "platform/messaging/thread_queue.h"

#include "platform/messaging/message_counters.h"
#include "platform/messaging/messaging_process.h"
#include "platform/messaging/wake_socket.h"

#include <algorithm>
#include <cerrno>
#include <ctime>
#include <poll.h>
#include <sys/epoll.h>
#include <sys/timerfd.h>
#include <unistd.h>

namespace platform {

namespace {

// How often a thread waiting in a send checks that the receiving thread still lives.
constexpr int kLivenessCheckMs = 10;

int64_t NowNs()
{
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC, &now);
    return static_cast<int64_t>(now.tv_sec) * 1000000000 + now.tv_nsec;
}

void CloseIfOpen(int fd)
{
    if (fd >= 0)
        close(fd);
}

} // namespace

ThreadQueue *ThreadQueue::Current(bool create)
{
    thread_local std::unique_ptr<ThreadQueue> queue;
    if (queue != nullptr && queue->pid_ != getpid()) {
        // A forked child inherits the parent's object, not its queue: it is left alone.
        (void)queue.release();
    }
    if (queue == nullptr && create)
        queue = Make();
    return queue.get();
}

std::unique_ptr<ThreadQueue> ThreadQueue::Make()
{
    MessagingProcess *process = MessagingProcess::Get();
    if (process == nullptr)
        return nullptr;
    uint32_t id = process->Table().AddQueue();
    if (id == 0)
        return nullptr;
    auto ring = RingFile::Create(process->RingPath(id), MessageRing::kCapacity);
    int socketFd = OpenWakeReceiver(process->SocketPath(id));
    int timerFd = timerfd_create(CLOCK_MONOTONIC, TFD_NONBLOCK | TFD_CLOEXEC);
    int epollFd = epoll_create1(EPOLL_CLOEXEC);
    bool ok = ring != nullptr && socketFd >= 0 && timerFd >= 0 && epollFd >= 0;
    if (ok) {
        epoll_event event{};
        event.events = EPOLLIN;
        event.data.fd = socketFd;
        ok = epoll_ctl(epollFd, EPOLL_CTL_ADD, socketFd, &event) == 0;
        event.data.fd = timerFd;
        ok = ok && epoll_ctl(epollFd, EPOLL_CTL_ADD, timerFd, &event) == 0;
    }
    if (!ok) {
        CloseIfOpen(socketFd);
        CloseIfOpen(timerFd);
        CloseIfOpen(epollFd);
        process->Table().RemoveQueue(id);
        unlink(process->RingPath(id).c_str());
        unlink(process->SocketPath(id).c_str());
        return nullptr;
    }
    return std::unique_ptr<ThreadQueue>(
        new ThreadQueue(*process, id, std::move(ring), socketFd, timerFd, epollFd));
}

ThreadQueue::ThreadQueue(MessagingProcess &process, uint32_t id, std::unique_ptr<RingFile> ring,
                         int socketFd, int timerFd, int epollFd)
    : process_(process), id_(id), pid_(getpid()), ringFile_(std::move(ring)),
      ring_(ringFile_->Ring()), socketFd_(socketFd), timerFd_(timerFd), epollFd_(epollFd)
{
    // From the start, the first message wakes whoever polls EventFd().
    ring_.ArmWake();
}

ThreadQueue::~ThreadQueue()
{
    // Windows go with their thread; senders waiting on them see the queue gone and return.
    process_.Table().RemoveQueue(id_);
    close(epollFd_);
    close(timerFd_);
    close(socketFd_);
    unlink(process_.RingPath(id_).c_str());
    unlink(process_.SocketPath(id_).c_str());
}

uint32_t ThreadQueue::CreateWindow(std::string_view className, std::string_view title,
                                   WindowProcedure procedure, void *user)
{
    if (procedure == nullptr)
        return 0;
    uint32_t window = process_.Table().AddWindow(id_, className, title);
    if (window == 0)
        return 0;
    windows_.Add(window, procedure, user);
    if (CallWindow(window, WM_CREATE, 0, 0) == -1) {
        DestroyWindow(window);
        return 0;
    }
    return window;
}

bool ThreadQueue::DestroyWindow(uint32_t window)
{
    if (!windows_.Remove(window))
        return false;
    process_.Table().RemoveWindow(window, id_);
    timers_.KillWindow(window);
    RearmTimer();
    return true;
}

int32_t ThreadQueue::CallWindow(uint32_t window, uint32_t message, uint32_t wParam,
                                int32_t lParam)
{
    // Destroyed meanwhile (also from another thread): what was queued for it is dropped.
    return windows_.Call(window, message, wParam, lParam).value_or(0);
}

int32_t ThreadQueue::SendAndWait(uint32_t queue, uint32_t window, uint32_t message,
                                 uint32_t wParam, int32_t lParam)
{
    uint32_t sequence = ++nextSequence_;
    RingEntry send = MakeEntry(EntryKind::Send, window, message, wParam, lParam, id_, sequence);
    if (!process_.Deliver(queue, send, MessageRing::kReplyReserve))
        return 0;
    pending_.push_back({sequence, queue, false, 0});

    int32_t result = 0;
    for (;;) {
        DrainWakes(socketFd_, id_);
        RingEntry entry;
        PopResult popped;
        while ((popped = ring_.Pop(entry)) != PopResult::Empty) {
            if (popped == PopResult::Corrupt)
                CountMalformed(1);
            else if (entry.kind == static_cast<uint32_t>(EntryKind::Post) && IsWellFormed(entry))
                setAside_.push_back(entry); // posts keep their turn until the next dispatch
            else
                Handle(entry); // sends are answered now, replies matched
        }
        auto mine = std::find_if(pending_.begin(), pending_.end(),
                                 [&](const PendingSend &p) { return p.sequence == sequence; });
        if (mine->answered || !process_.Table().IsQueueLive(queue)) {
            result = mine->answered ? mine->result : 0;
            pending_.erase(mine);
            break;
        }
        if (ring_.ArmWake())
            WaitForWake(socketFd_, kLivenessCheckMs);
    }
    // Whatever was drained here, a thread that goes back to its own loop must be woken by the
    // next message, and set-aside posts must keep the descriptor readable.
    KeepSignalled();
    return result;
}

void ThreadQueue::Handle(const RingEntry &entry)
{
    if (!IsWellFormed(entry)) {
        CountMalformed(1);
        return;
    }
    switch (static_cast<EntryKind>(entry.kind)) {
    case EntryKind::Post:
        CallWindow(entry.window, entry.message, entry.wParam, entry.lParam);
        break;
    case EntryKind::Send:
        Answer(entry);
        break;
    case EntryKind::Reply:
        TakeReply(entry);
        break;
    }
}

void ThreadQueue::Answer(const RingEntry &send)
{
    int32_t result = CallWindow(send.window, send.message, send.wParam, send.lParam);
    // A sender that has gone meanwhile simply gets no answer.
    process_.Deliver(send.senderQueue,
                     MakeEntry(EntryKind::Reply, send.window, send.message, 0, result, id_,
                               send.sequence),
                     0);
}

void ThreadQueue::TakeReply(const RingEntry &reply)
{
    for (PendingSend &pending : pending_) {
        if (pending.sequence == reply.sequence && pending.queue == reply.senderQueue) {
            pending.answered = true;
            pending.result = reply.lParam;
            return;
        }
    }
    // An answer nobody waits for (its send was given up): dropped.
}

bool ThreadQueue::SetTimer(uint32_t window, uint32_t id, uint32_t periodMs)
{
    if (!OwnsWindow(window))
        return false;
    timers_.Set(window, id, periodMs, NowNs());
    RearmTimer();
    return true;
}

bool ThreadQueue::KillTimer(uint32_t window, uint32_t id)
{
    if (!timers_.Kill(window, id))
        return false;
    RearmTimer();
    return true;
}

void ThreadQueue::RearmTimer()
{
    itimerspec when{};
    int64_t due = timers_.NextDue();
    if (due >= 0) {
        due = std::max<int64_t>(due, 1); // zero would disarm
        when.it_value.tv_sec = due / 1000000000;
        when.it_value.tv_nsec = due % 1000000000;
    }
    timerfd_settime(timerFd_, TFD_TIMER_ABSTIME, &when, nullptr);
}

int ThreadQueue::DispatchReady()
{
    DrainWakes(socketFd_, id_);
    uint64_t expirations;
    (void)!read(timerFd_, &expirations, sizeof expirations);

    int count = 0;
    while (!setAside_.empty() && !quit_) {
        RingEntry entry = setAside_.front();
        setAside_.pop_front();
        Handle(entry);
        ++count;
    }
    // At most one ring's worth per round, so that a flood cannot starve the timers.
    RingEntry entry;
    for (uint32_t budget = ring_.Capacity(); budget > 0 && !quit_; --budget) {
        PopResult popped = ring_.Pop(entry);
        if (popped == PopResult::Empty)
            break;
        if (popped == PopResult::Corrupt) {
            CountMalformed(1);
            continue;
        }
        Handle(entry);
        ++count;
    }
    uint32_t window;
    uint32_t timerId;
    int64_t now = NowNs();
    while (!quit_ && timers_.TakeDue(now, window, timerId)) {
        if (!OwnsWindow(window)) {
            timers_.KillWindow(window); // destroyed by another thread, which cannot touch these
            continue;
        }
        CallWindow(window, WM_TIMER, timerId, 0);
        ++count;
    }
    RearmTimer();
    return count;
}

void ThreadQueue::WaitForWake(int fd, int timeoutMs)
{
    pollfd pfd{fd, POLLIN, 0};
    poll(&pfd, 1, timeoutMs);
}

int ThreadQueue::Pump(int timeoutMs)
{
    int64_t deadline = timeoutMs < 0 ? -1 : NowNs() + static_cast<int64_t>(timeoutMs) * 1000000;
    for (;;) {
        int count = DispatchReady();
        if (count > 0 || quit_)
            return count;
        int wait = -1;
        if (deadline >= 0) {
            int64_t left = deadline - NowNs();
            if (left <= 0)
                return 0;
            wait = static_cast<int>((left + 999999) / 1000000);
        }
        if (setAside_.empty() && ring_.ArmWake())
            WaitForWake(epollFd_, wait);
    }
}

void ThreadQueue::KeepSignalled()
{
    // Entries left waiting must keep EventFd() readable for an application's own loop.
    if (!setAside_.empty() || !ring_.ArmWake())
        process_.Wake(id_);
}

int ThreadQueue::Dispatch(int timeoutMs)
{
    int count = Pump(timeoutMs);
    KeepSignalled();
    return count;
}

int ThreadQueue::Run()
{
    while (!quit_)
        Pump(-1);
    quit_ = false;
    KeepSignalled();
    return quitCode_;
}

void ThreadQueue::Quit(int code)
{
    quit_ = true;
    quitCode_ = code;
}

} // namespace platform
