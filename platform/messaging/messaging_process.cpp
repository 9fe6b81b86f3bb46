// SPDX-License-Identifier: MIT
#include "platform/messaging/messaging_process.h"

#include "platform/messaging/wake_socket.h"
#include "platform/shared/runtime_dir.h"

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <dirent.h>
#include <new>
#include <sys/inotify.h>
#include <unistd.h>

namespace platform {

namespace {

constexpr const char *kTableSection = "messaging";

std::string QueueFileBase(const std::string &dir, uint32_t queue)
{
    char name[24];
    std::snprintf(name, sizeof name, "/q-%08x", queue);
    return dir + name;
}

bool EndsWith(const char *name, const char *suffix)
{
    size_t length = std::strlen(name);
    size_t suffixLength = std::strlen(suffix);
    return length >= suffixLength && std::strcmp(name + length - suffixLength, suffix) == 0;
}

// At the first attach no process holds the table, but queues of processes that attached to an
// earlier table (one whose file was removed meanwhile) may still run: only files that belong to
// no live queue are removed.
void ResetTable(void *payload, size_t, void *context)
{
    InitialiseWindowTable(static_cast<WindowTableData *>(payload));
    const std::string &dir = *static_cast<const std::string *>(context);
    DIR *listing = opendir(dir.c_str());
    if (listing == nullptr)
        return;
    while (dirent *entry = readdir(listing)) {
        if (std::strncmp(entry->d_name, "q-", 2) != 0)
            continue;
        std::string path = dir + "/" + entry->d_name;
        bool stale = EndsWith(entry->d_name, ".ring")   ? IsStaleRingFile(path)
                     : EndsWith(entry->d_name, ".sock") ? IsStaleWakeSocket(path)
                                                        : false;
        if (stale)
            unlinkat(dirfd(listing), entry->d_name, 0);
    }
    closedir(listing);
}

// Whether a table other processes hold can be used: its lock as a lock must look (the slots are
// checked as they are read, by version, generation and life mark).
bool IsSoundTable(const void *payload, size_t size)
{
    return size == sizeof(WindowTableData) &&
           static_cast<const WindowTableData *>(payload)->lock.IsWellFormed();
}

std::atomic<MessagingProcess *> instance{nullptr};
std::mutex instanceMutex;

} // namespace

MessagingProcess *MessagingProcess::Make(bool create)
{
    // Made once and never destroyed: threads may still post while the process exits.
    if (MessagingProcess *made = instance.load(std::memory_order_acquire))
        return made;
    std::lock_guard lock(instanceMutex);
    if (MessagingProcess *made = instance.load(std::memory_order_relaxed))
        return made;
    std::unique_ptr<SharedSection> section;
    std::string dir;
    if (create) {
        dir = RuntimeDirectory();
        if (dir.empty())
            return nullptr;
        section = SharedSection::Attach(kTableSection, sizeof(WindowTableData), &ResetTable, &dir,
                                        &IsSoundTable);
    } else {
        dir = RuntimeDirectoryPath();
        section = SharedSection::AttachExisting(kTableSection, sizeof(WindowTableData));
    }
    if (section == nullptr)
        return nullptr;
    auto *made = new MessagingProcess(std::move(dir), std::move(section));
    instance.store(made, std::memory_order_release);
    return made;
}

MessagingProcess *MessagingProcess::Get()
{
    return Make(true);
}

MessagingProcess *MessagingProcess::Existing()
{
    return Make(false);
}

MessagingProcess::MessagingProcess(std::string dir, std::unique_ptr<SharedSection> section)
    : dir_(std::move(dir)), section_(std::move(section)),
      table_(static_cast<WindowTableData *>(section_->Data()), &RemoveQueueFiles, this),
      watchFd_(inotify_init1(IN_NONBLOCK | IN_CLOEXEC))
{
}

std::string MessagingProcess::RingPath(uint32_t queue) const
{
    return QueueFileBase(dir_, queue) + ".ring";
}

std::string MessagingProcess::SocketPath(uint32_t queue) const
{
    return QueueFileBase(dir_, queue) + ".sock";
}

void MessagingProcess::RemoveQueueFiles(uint32_t queue, void *self)
{
    // The queue's table entry is dead; its files go unless a live owner still holds them.
    auto *process = static_cast<MessagingProcess *>(self);
    std::string ring = process->RingPath(queue);
    std::string socket = process->SocketPath(queue);
    if (IsStaleRingFile(ring))
        unlink(ring.c_str());
    if (IsStaleWakeSocket(socket))
        unlink(socket.c_str());
}

bool MessagingProcess::WakeOwner(uint32_t queue, PeerQueues::Use &peer)
{
    // Through the owner's wake descriptor once it has sent it: a write costs less than a
    // datagram. Until then a datagram, which asks for it.
    const int event = peer->WakeDescriptor();
    if (event >= 0 && WriteWake(event))
        return true;
    if (peer->wakeFd >= 0 && SendWake(peer->wakeFd, queue, event < 0) == WakeResult::Sent) {
        peer->asked.store(event < 0, std::memory_order_relaxed);
        return true;
    }
    // The owner made its socket again (after someone removed it), or it was missing when this
    // peer was opened: reach the socket at its path now, and connect afresh next time.
    int fd = ConnectWakeSender(SocketPath(queue));
    if (fd < 0)
        return false;
    bool sent = SendWake(fd, queue) == WakeResult::Sent;
    close(fd);
    peers_.Forget(peer);
    return sent;
}

DeliverResult MessagingProcess::Deliver(uint32_t queue, const RingEntry &entry, uint32_t reserve)
{
    PeerQueues::Use peer = peers_.Find(queue);
    if (peer && peer->ring.Moved()) {
        // The owner replaced a ring file someone removed: the new file is the queue now.
        peers_.Forget(peer);
        peer = {};
    }
    if (!peer)
        peer = peers_.Open(queue, RingPath(queue), SocketPath(queue));
    if (!peer)
        return DeliverResult::Failed;
    PushResult pushed = peer->ring.Push(entry, reserve);
    if (pushed == PushResult::Refused) {
        // Someone wrote nonsense into the ring: its owner repairs it once it looks.
        WakeOwner(queue, peer);
        return DeliverResult::Failed;
    }
    if (pushed == PushResult::Full)
        return DeliverResult::Full;
    if (pushed == PushResult::Abandoned)
        return DeliverResult::Failed;
    if (pushed == PushResult::Queued || WakeOwner(queue, peer))
        return DeliverResult::Delivered;
    // Queued, but nobody could be woken: ask the next producer to try again.
    peer->ring.Header().wakeWanted.store(1, std::memory_order_seq_cst);
    return DeliverResult::Unwoken;
}

int MessagingProcess::Watch(const std::string &path, int signalFd)
{
    if (watchFd_ < 0)
        return -1;
    std::lock_guard lock(watchMutex_);
    int watch =
        inotify_add_watch(watchFd_, path.c_str(),
                          IN_ATTRIB | IN_DELETE_SELF | IN_MOVE_SELF | IN_MODIFY | IN_DONT_FOLLOW);
    if (watch >= 0)
        watchSignals_[watch] = signalFd;
    return watch;
}

void MessagingProcess::Unwatch(int watch)
{
    if (watch < 0)
        return;
    std::lock_guard lock(watchMutex_);
    inotify_rm_watch(watchFd_, watch);
    watchSignals_.erase(watch);
}

void MessagingProcess::HandleWatchEvents()
{
    if (watchFd_ < 0)
        return;
    std::lock_guard lock(watchMutex_);
    alignas(inotify_event) char buffer[4096];
    for (;;) {
        ssize_t got = read(watchFd_, buffer, sizeof buffer);
        if (got < 0 && errno == EINTR)
            continue;
        if (got <= 0)
            return;
        for (ssize_t at = 0; at + static_cast<ssize_t>(sizeof(inotify_event)) <= got;) {
            inotify_event event;
            std::memcpy(&event, buffer + at, sizeof event);
            at += static_cast<ssize_t>(sizeof event + event.len);
            auto it = watchSignals_.find(event.wd);
            if (it != watchSignals_.end()) {
                const uint64_t what = (event.mask & IN_MODIFY) != 0 ? kWrittenTo : 1;
                (void)!write(it->second, &what, sizeof what);
            }
        }
    }
}

} // namespace platform
