// SPDX-License-Identifier: MIT
#include "platform/messaging/thread_queue.h"

#include "platform/core/log.h"
#include "platform/messaging/message_counters.h"
#include "platform/messaging/messaging_process.h"
#include "platform/messaging/wake_socket.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <ctime>
#include <poll.h>
#include <sys/epoll.h>
#include <sys/eventfd.h>
#include <sys/stat.h>
#include <sys/timerfd.h>
#include <unistd.h>

namespace platform {

namespace {

// How often a thread waiting in a send checks that the receiving thread still lives.
constexpr int kLivenessCheckMs = 10;
// A queue that cannot get its files made in one go tries again with a new id this often.
constexpr int kMakeAttempts = 4;

int64_t NowNs()
{
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC, &now);
    return static_cast<int64_t>(now.tv_sec) * 1000000000 + now.tv_nsec;
}

void CloseIfOpen(int &fd)
{
    if (fd >= 0)
        close(fd);
    fd = -1;
}

bool AddToEpoll(int epollFd, int fd)
{
    epoll_event event{};
    event.events = EPOLLIN;
    event.data.fd = fd;
    return epoll_ctl(epollFd, EPOLL_CTL_ADD, fd, &event) == 0;
}

void Signal(int eventFd)
{
    uint64_t one = 1;
    (void)!write(eventFd, &one, sizeof one);
}

bool TakeSignal(int eventFd)
{
    uint64_t count = 0;
    return read(eventFd, &count, sizeof count) == sizeof count && count > 0;
}

// Takes what the watch reported: true when anything was; `writtenTo` set when a file was
// written to or cut short.
bool TakeWatchSignal(int eventFd, bool *writtenTo)
{
    uint64_t count = 0;
    if (read(eventFd, &count, sizeof count) != sizeof count || count == 0)
        return false;
    if (count >= MessagingProcess::kWrittenTo)
        *writtenTo = true;
    return true;
}

// Milliseconds for poll, rounded up, from nanoseconds (negative: no limit).
int ToPollMs(int64_t ns)
{
    if (ns < 0)
        return -1;
    return static_cast<int>(std::min<int64_t>((ns + 999999) / 1000000, 1 << 30));
}

} // namespace

bool ThreadQueue::Descriptors::Open(int watchFd)
{
    ready = eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
    filesGone = eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
    timer = timerfd_create(CLOCK_MONOTONIC, TFD_NONBLOCK | TFD_CLOEXEC);
    epoll = epoll_create1(EPOLL_CLOEXEC);
    bool ok = socket >= 0 && ready >= 0 && filesGone >= 0 && timer >= 0 && epoll >= 0 &&
              AddToEpoll(epoll, socket) && AddToEpoll(epoll, ready) &&
              AddToEpoll(epoll, filesGone) && AddToEpoll(epoll, timer);
    // Every queue of the process listens to the process's watch; whichever thread looks first
    // passes the news on to the queues it concerns.
    if (ok && watchFd >= 0)
        ok = AddToEpoll(epoll, watchFd);
    return ok;
}

void ThreadQueue::Descriptors::Close()
{
    CloseIfOpen(epoll);
    CloseIfOpen(timer);
    CloseIfOpen(filesGone);
    CloseIfOpen(ready);
    CloseIfOpen(socket);
}

bool ThreadQueue::OwnFile::Record(const std::string &path)
{
    struct stat st {};
    if (lstat(path.c_str(), &st) != 0)
        return false;
    device = st.st_dev;
    inode = st.st_ino;
    return true;
}

bool ThreadQueue::OwnFile::StillThere(const std::string &path) const
{
    struct stat st {};
    return lstat(path.c_str(), &st) == 0 && st.st_dev == device && st.st_ino == inode;
}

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
    for (int attempt = 0; attempt < kMakeAttempts; ++attempt) {
        uint32_t id = process->Table().AddQueue();
        if (id == 0)
            return nullptr;
        // Files a live queue of an earlier table still uses are left alone: then another id.
        auto ring = RingFile::Create(process->RingPath(id));
        Descriptors fds;
        fds.socket = ring != nullptr ? OpenWakeReceiver(process->SocketPath(id)) : -1;
        if (ring != nullptr && fds.Open(process->WatchFd())) {
            MessageRing view = ring->Ring();
            return std::unique_ptr<ThreadQueue>(
                new ThreadQueue(*process, id, view, std::move(ring), fds));
        }
        if (fds.socket >= 0)
            unlink(process->SocketPath(id).c_str());
        if (ring != nullptr)
            unlink(process->RingPath(id).c_str());
        fds.Close();
        process->Table().RemoveQueue(id);
    }
    return nullptr;
}

ThreadQueue::ThreadQueue(MessagingProcess &process, uint32_t id, MessageRing ring,
                         std::unique_ptr<RingFile> file, Descriptors descriptors)
    : process_(process), id_(id), pid_(getpid()), inbox_(ring, std::move(file)), fds_(descriptors)
{
    socketFile_.Record(process_.SocketPath(id_));
    ringFile_.Record(process_.RingPath(id_));
    socketFile_.watch = process_.Watch(process_.SocketPath(id_), fds_.filesGone);
    ringFile_.watch = process_.Watch(process_.RingPath(id_), fds_.filesGone);
    // From the start, the first message wakes whoever polls EventFd().
    int64_t unused;
    inbox_.ArmWake(NowNs(), &unused);
}

ThreadQueue::~ThreadQueue()
{
    // Windows go with their thread; senders waiting on them see the queue gone and return.
    process_.Table().RemoveQueue(id_);
    process_.Unwatch(socketFile_.watch);
    process_.Unwatch(ringFile_.watch);
    fds_.Close();
    // Only the files this queue made: what is at their paths now may be another queue's.
    if (socketFile_.StillThere(process_.SocketPath(id_)))
        unlink(process_.SocketPath(id_).c_str());
    if (ringFile_.StillThere(process_.RingPath(id_)))
        unlink(process_.RingPath(id_).c_str());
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

int32_t ThreadQueue::CallWindow(uint32_t window, uint32_t message, uint32_t wParam, int32_t lParam)
{
    // Destroyed meanwhile (also from another thread): what was queued for it is dropped.
    return windows_.Call(window, message, wParam, lParam).value_or(0);
}

void ThreadQueue::SetAside(const RingEntry &post)
{
    // Producers count set-aside posts as queued, so they find the queue full at the usual
    // bound; this limit only holds against a producer that ignores it.
    if (setAside_.size() >= MessageRing::kCapacity) {
        CountOverflow();
        return;
    }
    setAside_.push_back(post);
    inbox_.SetBacklog(static_cast<uint32_t>(setAside_.size()));
}

int32_t ThreadQueue::SendAndWait(uint32_t queue, uint32_t window, uint32_t message, uint32_t wParam,
                                 int32_t lParam)
{
    WindowSend send{window, message, wParam, lParam};
    const uint32_t queues[] = {queue};
    SendAndWaitAll(std::span<WindowSend>(&send, 1), queues, -1);
    return send.outcome == SendOutcome::Answered ? send.result : 0;
}

void ThreadQueue::SendAndWaitAll(std::span<WindowSend> sends, std::span<const uint32_t> queues,
                                 int timeoutMs)
{
    const int64_t deadline =
        timeoutMs < 0 ? -1 : NowNs() + static_cast<int64_t>(timeoutMs) * 1000000;
    // Each message's sequence while its answer is awaited, 0 once it is settled. Every send
    // goes out before any wait, so the receivers answer side by side.
    uint32_t sequences[16] = {};
    const size_t count = std::min({sends.size(), queues.size(), std::size(sequences)});
    size_t waiting = 0;
    for (size_t i = 0; i < count; ++i) {
        if (queues[i] == 0)
            continue;
        WindowSend &send = sends[i];
        const uint32_t sequence = ++nextSequence_;
        RingEntry entry = MakeEntry(EntryKind::Send, send.window, send.message, send.wParam,
                                    send.lParam, id_, sequence);
        switch (process_.Deliver(queues[i], entry, MessageRing::kReplyReserve)) {
        case DeliverResult::Full:
            send.outcome = SendOutcome::NotQueued;
            continue;
        case DeliverResult::Failed:
            send.outcome = SendOutcome::Gone;
            continue;
        case DeliverResult::Delivered:
        case DeliverResult::Unwoken:
            break;
        }
        send.outcome = SendOutcome::Unanswered;
        pending_.push_back({sequence, queues[i], false, 0});
        sequences[i] = sequence;
        ++waiting;
    }

    while (waiting > 0) {
        ServiceDescriptors(false);
        RingEntry entry;
        while (inbox_.Take(entry, NowNs())) {
            if (entry.kind == static_cast<uint32_t>(EntryKind::Post) && IsWellFormed(entry))
                SetAside(entry); // posts keep their turn until the next dispatch
            else
                Handle(entry); // sends are answered now, replies matched
        }
        const int64_t now = NowNs();
        const bool late = deadline >= 0 && now >= deadline;
        for (size_t i = 0; i < count; ++i) {
            if (sequences[i] == 0)
                continue;
            // Found by sequence: a send answered meanwhile may have changed the list.
            auto mine = std::find_if(pending_.begin(), pending_.end(), [&](const PendingSend &p) {
                return p.sequence == sequences[i];
            });
            if (mine->answered) {
                sends[i].outcome = SendOutcome::Answered;
                sends[i].result = mine->result;
            } else if (!process_.Table().IsQueueLive(queues[i])) {
                sends[i].outcome = SendOutcome::Gone;
            } else if (!late) {
                continue;
            }
            // Settled, or given up: an answer that comes later is dropped (TakeReply).
            pending_.erase(mine);
            sequences[i] = 0;
            --waiting;
        }
        if (waiting == 0)
            break;
        int64_t sleepNs = -1;
        if (MaySleep(&sleepNs)) {
            int wait =
                sleepNs < 0 ? kLivenessCheckMs : std::min(kLivenessCheckMs, ToPollMs(sleepNs));
            if (deadline >= 0)
                wait = std::min(wait, ToPollMs(deadline - now));
            WaitForWake(wait, false);
        }
    }
    // Whatever was drained here, a thread that goes back to its own loop must be woken by the
    // next message, and set-aside posts must keep the descriptor readable.
    KeepSignalled();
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
    process_.Deliver(
        send.senderQueue,
        MakeEntry(EntryKind::Reply, send.window, send.message, 0, result, id_, send.sequence), 0);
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
    if (inboxDue_ >= 0 && (due < 0 || inboxDue_ < due))
        due = inboxDue_;
    if (due >= 0) {
        due = std::max<int64_t>(due, 1); // zero would disarm
        when.it_value.tv_sec = due / 1000000000;
        when.it_value.tv_nsec = due % 1000000000;
    }
    timerfd_settime(fds_.timer, TFD_TIMER_ABSTIME, &when, nullptr);
}

void ThreadQueue::ServiceDescriptors(bool takeTimer)
{
    // One look at what is ready, so that only those descriptors cost a read.
    epoll_event events[8];
    int count = epoll_wait(fds_.epoll, events, 8, 0);
    bool filesGone = false;
    bool writtenTo = false;
    for (int i = 0; i < count; ++i) {
        int fd = events[i].data.fd;
        if (fd == fds_.socket) {
            DrainWakes(fds_.socket, id_, fds_.ready);
        } else if (fd == fds_.ready) {
            TakeSignal(fds_.ready);
        } else if (fd == fds_.timer) {
            if (takeTimer)
                TakeSignal(fds_.timer);
        } else if (fd == fds_.filesGone) {
            filesGone = TakeWatchSignal(fds_.filesGone, &writtenTo) || filesGone;
        } else if (fd == process_.WatchFd()) {
            process_.HandleWatchEvents();
            filesGone = TakeWatchSignal(fds_.filesGone, &writtenTo) || filesGone;
        }
    }
    // Without a watch, the files are looked at whenever the thread is woken.
    if (filesGone || socketFile_.watch < 0 || ringFile_.watch < 0)
        RemakeMissingFiles(writtenTo);
}

void ThreadQueue::RemakeMissingFiles(bool writtenTo)
{
    if (!socketFile_.StillThere(process_.SocketPath(id_)))
        RemakeSocket();
    const std::string ring = process_.RingPath(id_);
    if (!ringFile_.StillThere(ring)) {
        RemakeRing();
    } else if (writtenTo || (inbox_.File() != nullptr && inbox_.File()->IsDamaged())) {
        // Cut short or written to by another process (a producer that met the cut may have
        // given the file its size back already, with zeroes where entries were): a new file
        // in its place, which producers move to as they do for a removed one.
        static std::atomic<uint64_t> remade{0};
        Log(LogCategory::Shared, LogLevel::Warning,
            "%s was damaged by another process: made a new ring file for the queue; %llu "
            "rings made anew by this process",
            ring.c_str(), static_cast<unsigned long long>(remade.fetch_add(1) + 1));
        unlink(ring.c_str());
        RemakeRing();
    }
}

void ThreadQueue::RemakeSocket()
{
    // Someone removed (or replaced) the socket file: producers that had connected keep reaching
    // the old socket until it closes here; the others need the new one.
    const std::string path = process_.SocketPath(id_);
    int socket = OpenWakeReceiver(path);
    if (socket < 0 || !AddToEpoll(fds_.epoll, socket)) {
        if (socket >= 0) {
            unlink(path.c_str());
            close(socket);
        }
        return; // tried again at the next wake-up
    }
    DrainWakes(fds_.socket, id_, fds_.ready);
    epoll_ctl(fds_.epoll, EPOLL_CTL_DEL, fds_.socket, nullptr);
    close(fds_.socket);
    fds_.socket = socket;
    process_.Unwatch(socketFile_.watch);
    socketFile_.Record(path);
    socketFile_.watch = process_.Watch(path, fds_.filesGone);
    // Whatever was posted while nobody could wake this thread is looked at now.
    Signal(fds_.ready);
}

void ThreadQueue::RemakeRing()
{
    // Producers that have the old ring mapped are told to open the new file; what they queued
    // in the old one is still taken, in order.
    const std::string path = process_.RingPath(id_);
    auto ring = RingFile::Create(path);
    if (ring == nullptr)
        return;
    MessageRing old = inbox_.Ring();
    MessageRing fresh = ring->Ring();
    inbox_.Replace(fresh, std::move(ring));
    inbox_.SetBacklog(static_cast<uint32_t>(setAside_.size()));
    old.MarkMoved();
    process_.Unwatch(ringFile_.watch);
    ringFile_.Record(path);
    ringFile_.watch = process_.Watch(path, fds_.filesGone);
    Signal(fds_.ready);
}

int ThreadQueue::DispatchReady()
{
    ServiceDescriptors(true);

    int count = 0;
    while (!setAside_.empty() && !quit_) {
        RingEntry entry = setAside_.front();
        setAside_.pop_front();
        inbox_.SetBacklog(static_cast<uint32_t>(setAside_.size()));
        Handle(entry);
        ++count;
    }
    // At most one ring's worth per round, so that a flood cannot starve the timers.
    RingEntry entry;
    int64_t now = NowNs();
    for (uint32_t budget = MessageRing::kCapacity; budget > 0 && !quit_; --budget) {
        if (!inbox_.Take(entry, now))
            break;
        Handle(entry);
        ++count;
    }
    uint32_t window;
    uint32_t timerId;
    now = NowNs();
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

bool ThreadQueue::MaySleep(int64_t *sleepNs)
{
    *sleepNs = -1;
    const int64_t now = NowNs();
    bool may = setAside_.empty() && inbox_.ArmWake(now, sleepNs);
    inboxDue_ = may && *sleepNs >= 0 ? now + *sleepNs : -1;
    return may;
}

void ThreadQueue::WaitForWake(int timeoutMs, bool withTimer)
{
    if (withTimer) {
        pollfd pfd{fds_.epoll, POLLIN, 0};
        poll(&pfd, 1, timeoutMs);
        return;
    }
    // While waiting in a send, window timers wait too: only a wake-up matters, by datagram or
    // through the wake descriptor posters were given. (A removed file is seen at the next look,
    // at most a liveness check later.)
    pollfd wakes[2] = {{fds_.socket, POLLIN, 0}, {fds_.ready, POLLIN, 0}};
    poll(wakes, 2, timeoutMs);
}

int ThreadQueue::Pump(int timeoutMs)
{
    int64_t deadline = timeoutMs < 0 ? -1 : NowNs() + static_cast<int64_t>(timeoutMs) * 1000000;
    for (;;) {
        int count = DispatchReady();
        if (count > 0 || quit_)
            return count;
        int64_t wait = -1;
        if (deadline >= 0) {
            wait = deadline - NowNs();
            if (wait <= 0)
                return 0;
        }
        int64_t sleepNs = -1;
        if (MaySleep(&sleepNs)) {
            if (sleepNs >= 0)
                wait = wait < 0 ? sleepNs : std::min(wait, sleepNs);
            WaitForWake(ToPollMs(wait), true);
        }
    }
}

void ThreadQueue::KeepSignalled()
{
    // Entries left waiting must keep EventFd() readable for an application's own loop; a slot
    // that may have to be given up makes it readable when that is due.
    int64_t sleepNs = -1;
    if (!MaySleep(&sleepNs))
        Signal(fds_.ready);
    else if (sleepNs >= 0)
        RearmTimer();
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
