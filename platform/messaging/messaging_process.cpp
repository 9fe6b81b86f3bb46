#include "platform/messaging/messaging_process.h"

#include "platform/messaging/wake_socket.h"
#include "platform/shared/runtime_dir.h"

#include <cstdio>
#include <dirent.h>
#include <new>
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

// At the first attach nobody else is alive, so every queue file left in the directory belongs
// to a process that is gone.
void ResetTable(void *payload, size_t, void *context)
{
    new (payload) WindowTableData{};
    const std::string &dir = *static_cast<const std::string *>(context);
    DIR *listing = opendir(dir.c_str());
    if (listing == nullptr)
        return;
    while (dirent *entry = readdir(listing)) {
        if (entry->d_name[0] == 'q' && entry->d_name[1] == '-')
            unlinkat(dirfd(listing), entry->d_name, 0);
    }
    closedir(listing);
}

} // namespace

MessagingProcess *MessagingProcess::Get()
{
    // Made once and never destroyed: threads may still post while the process exits.
    static MessagingProcess *instance = []() -> MessagingProcess * {
        std::string dir = RuntimeDirectory();
        if (dir.empty())
            return nullptr;
        auto section = SharedSection::Attach(kTableSection, sizeof(WindowTableData), &ResetTable,
                                             &dir);
        int wakeSender = OpenWakeSender();
        if (section == nullptr || wakeSender < 0) {
            if (wakeSender >= 0)
                close(wakeSender);
            return nullptr;
        }
        return new MessagingProcess(std::move(dir), std::move(section), wakeSender);
    }();
    return instance;
}

MessagingProcess::MessagingProcess(std::string dir, std::unique_ptr<SharedSection> section,
                                   int wakeSender)
    : dir_(std::move(dir)), section_(std::move(section)),
      table_(static_cast<WindowTableData *>(section_->Data()), &RemoveQueueFiles, this),
      wakeSender_(wakeSender)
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
    auto *process = static_cast<MessagingProcess *>(self);
    unlink(process->RingPath(queue).c_str());
    unlink(process->SocketPath(queue).c_str());
}

std::shared_ptr<MessagingProcess::PeerQueue> MessagingProcess::Peer(uint32_t queue)
{
    std::lock_guard lock(peersMutex_);
    PeerSlot &slot = peers_[HandleIndex(queue, kMaxQueues)];
    if (slot.queue != queue || slot.peer == nullptr) {
        // The slot's earlier queue is gone; a thread still using its mapping keeps it alive.
        auto ring = RingFile::Open(RingPath(queue));
        if (ring == nullptr)
            return nullptr;
        slot.peer = std::make_shared<PeerQueue>(PeerQueue{std::move(ring), SocketPath(queue)});
        slot.queue = queue;
    }
    return slot.peer;
}

bool MessagingProcess::Deliver(uint32_t queue, const RingEntry &entry, uint32_t reserve)
{
    std::shared_ptr<PeerQueue> peer = Peer(queue);
    if (peer == nullptr)
        return false;
    PushResult pushed = peer->ring->Ring().Push(entry, reserve);
    if (pushed == PushResult::Full)
        return false;
    if (pushed == PushResult::QueuedWake)
        return SendWake(wakeSender_, peer->socketPath, queue) == WakeResult::Sent;
    return true;
}

void MessagingProcess::Wake(uint32_t queue)
{
    SendWake(wakeSender_, SocketPath(queue), queue);
}

} // namespace platform
