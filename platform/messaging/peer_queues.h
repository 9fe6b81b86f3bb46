// SPDX-License-Identifier: MIT
// What one process keeps of each queue it delivers to: the mapped ring, a socket connected to
// the owner's wake-up socket, and the owner's wake descriptor once the owner has sent it. A post
// finds this without a lock (the receiver's tick posts at real-time priority and must not wait
// for a thread that is opening another queue's files); only opening and forgetting take one.
#pragma once

#include "platform/messaging/message_ring.h"
#include "platform/messaging/ring_file.h"
#include "platform/messaging/window_handle.h"

#include <array>
#include <atomic>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace platform {

/// Another queue as this process reaches it.
struct PeerQueue {
    PeerQueue(uint32_t queue, std::unique_ptr<RingFile> file, int wakeFd);
    ~PeerQueue();
    PeerQueue(const PeerQueue &) = delete;
    PeerQueue &operator=(const PeerQueue &) = delete;

    /// The owner's wake descriptor: the one it sent, taken now if it has answered since a
    /// wake-up asked for it; -1 while there is none.
    int WakeDescriptor();

    const uint32_t queue;
    const std::unique_ptr<RingFile> file;
    MessageRing ring;
    const int wakeFd;               ///< connected to the owner's socket; -1 when unreachable
    std::atomic<int> wakeEvent{-1}; ///< the owner's wake descriptor, once it has answered
    std::atomic<bool> asked{false}; ///< the last wake-up through wakeFd asked for it
};

/// The process's queues that it delivers to, one slot per queue index.
class PeerQueues {
public:
    /// A queue in use by one post: while it is held, the queue's state stays in memory even
    /// when another thread forgets it.
    class Use {
    public:
        Use() = default;
        Use(Use &&other) noexcept;
        Use &operator=(Use &&other) noexcept;
        ~Use();
        explicit operator bool() const { return peer_ != nullptr; }
        PeerQueue *operator->() const { return peer_; }

    private:
        friend class PeerQueues;
        Use(std::atomic<uint32_t> *users, PeerQueue *peer) : users_(users), peer_(peer) {}
        std::atomic<uint32_t> *users_ = nullptr;
        PeerQueue *peer_ = nullptr;
    };

    PeerQueues() = default;
    /// Frees every queue's state; nobody may post through the table any more.
    ~PeerQueues();
    PeerQueues(const PeerQueues &) = delete;
    PeerQueues &operator=(const PeerQueues &) = delete;

    /// The state kept of `queue`, or an empty Use when none is kept. Takes no lock, never
    /// allocates.
    Use Find(uint32_t queue);
    /// The state kept of `queue`, opened from its files at `ringPath` and `socketPath` when
    /// none is kept; an empty Use when its ring cannot be opened.
    Use Open(uint32_t queue, const std::string &ringPath, const std::string &socketPath);
    /// Drops what is kept of `use`'s queue (its files were made again, or it cannot be woken
    /// any more), unless it was replaced already. Its memory goes once no post holds it.
    void Forget(const Use &use);

private:
    struct alignas(64) Slot {
        std::atomic<PeerQueue *> peer{nullptr};
        std::atomic<uint32_t> users{0}; // posts that may be using a queue of this slot
        std::vector<std::unique_ptr<PeerQueue>> retired; // replaced ones; under mutex_
    };
    void Retire(Slot &slot, PeerQueue *peer);
    void FreeUnused();

    std::mutex mutex_; // opening and forgetting
    std::array<Slot, kMaxQueues> slots_;
};

} // namespace platform
