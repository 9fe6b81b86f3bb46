// SPDX-License-Identifier: MIT
#include "platform/messaging/peer_queues.h"

#include "platform/messaging/wake_socket.h"

#include <unistd.h>

namespace platform {

PeerQueue::PeerQueue(uint32_t id, std::unique_ptr<RingFile> ringFile, int fd)
    : queue(id), file(std::move(ringFile)), ring(file->Ring()), wakeFd(fd)
{
}

PeerQueue::~PeerQueue()
{
    if (wakeFd >= 0)
        close(wakeFd);
    if (int event = wakeEvent.load(std::memory_order_relaxed); event >= 0)
        close(event);
}

int PeerQueue::WakeDescriptor()
{
    int event = wakeEvent.load(std::memory_order_acquire);
    if (event >= 0 || wakeFd < 0 || !asked.load(std::memory_order_relaxed))
        return event;
    // Asked with an earlier wake-up: the owner has answered by now if it dispatches at all.
    const int taken = TakeWakeDescriptor(wakeFd, queue);
    if (taken < 0)
        return -1;
    int none = -1;
    if (wakeEvent.compare_exchange_strong(none, taken, std::memory_order_acq_rel))
        return taken;
    close(taken); // another thread took one first
    return none;
}

PeerQueues::Use::Use(Use &&other) noexcept : users_(other.users_), peer_(other.peer_)
{
    other.users_ = nullptr;
    other.peer_ = nullptr;
}

PeerQueues::Use &PeerQueues::Use::operator=(Use &&other) noexcept
{
    if (this != &other) {
        if (users_ != nullptr)
            users_->fetch_sub(1, std::memory_order_seq_cst);
        users_ = other.users_;
        peer_ = other.peer_;
        other.users_ = nullptr;
        other.peer_ = nullptr;
    }
    return *this;
}

PeerQueues::Use::~Use()
{
    if (users_ != nullptr)
        users_->fetch_sub(1, std::memory_order_seq_cst);
}

PeerQueues::~PeerQueues()
{
    for (Slot &slot : slots_)
        delete slot.peer.load(std::memory_order_seq_cst);
}

PeerQueues::Use PeerQueues::Find(uint32_t queue)
{
    // Counted before the look: a thread that replaces the slot's queue and then finds no user
    // counted knows that nobody can still reach the one it replaced.
    Slot &slot = slots_[HandleIndex(queue, kMaxQueues)];
    slot.users.fetch_add(1, std::memory_order_seq_cst);
    PeerQueue *peer = slot.peer.load(std::memory_order_seq_cst);
    if (peer != nullptr && peer->queue == queue)
        return Use(&slot.users, peer);
    slot.users.fetch_sub(1, std::memory_order_seq_cst);
    return {};
}

PeerQueues::Use PeerQueues::Open(uint32_t queue, const std::string &ringPath,
                                 const std::string &socketPath)
{
    std::lock_guard lock(mutex_);
    FreeUnused();
    Slot &slot = slots_[HandleIndex(queue, kMaxQueues)];
    PeerQueue *peer = slot.peer.load(std::memory_order_seq_cst);
    if (peer == nullptr || peer->queue != queue) {
        // The slot's earlier queue is gone; a post still using it keeps it in memory.
        auto ring = RingFile::Open(ringPath);
        if (ring == nullptr)
            return {};
        peer = new PeerQueue(queue, std::move(ring), ConnectWakeSender(socketPath));
        Retire(slot, slot.peer.exchange(peer, std::memory_order_seq_cst));
    }
    // Only this lock's holder replaces a slot's queue.
    slot.users.fetch_add(1, std::memory_order_seq_cst);
    return Use(&slot.users, peer);
}

void PeerQueues::Forget(const Use &use)
{
    std::lock_guard lock(mutex_);
    Slot &slot = slots_[HandleIndex(use->queue, kMaxQueues)];
    PeerQueue *expected = use.peer_;
    if (slot.peer.compare_exchange_strong(expected, nullptr, std::memory_order_seq_cst))
        Retire(slot, use.peer_);
}

void PeerQueues::Retire(Slot &slot, PeerQueue *peer)
{
    if (peer != nullptr)
        slot.retired.emplace_back(peer);
}

void PeerQueues::FreeUnused()
{
    for (Slot &slot : slots_) {
        if (!slot.retired.empty() && slot.users.load(std::memory_order_seq_cst) == 0)
            slot.retired.clear();
    }
}

} // namespace platform
