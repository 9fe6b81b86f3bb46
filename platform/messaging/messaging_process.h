// What one process holds of the message service: the shared window table, the mapped rings of
// the queues it delivers to, and the socket it wakes them with.
#pragma once

#include "platform/messaging/message_ring.h"
#include "platform/messaging/ring_file.h"
#include "platform/messaging/window_table.h"
#include "platform/shared/shared_section.h"

#include <array>
#include <memory>
#include <mutex>
#include <string>

namespace platform {

/// The process-wide part of the message service.
class MessagingProcess {
public:
    /// The process's instance, set up at first use in the runtime directory of that moment;
    /// null when the runtime directory or the shared table cannot be used.
    static MessagingProcess *Get();

    /// The shared window table.
    WindowTable &Table() { return table_; }
    /// Path of the ring file of `queue`.
    std::string RingPath(uint32_t queue) const;
    /// Path of the wake-up socket of `queue`.
    std::string SocketPath(uint32_t queue) const;

    /// Queues `entry` on `queue`, waking its owner when it asked to be woken. False when the
    /// queue is full (keeping `reserve` entries free) or gone. Never blocks.
    bool Deliver(uint32_t queue, const RingEntry &entry, uint32_t reserve);
    /// Wakes the owner of `queue` without queueing anything.
    void Wake(uint32_t queue);

private:
    MessagingProcess(std::string dir, std::unique_ptr<SharedSection> section, int wakeSender);
    // Another queue as this process reaches it.
    struct PeerQueue {
        std::unique_ptr<RingFile> ring;
        std::string socketPath;
    };
    struct PeerSlot {
        uint32_t queue = 0;
        std::shared_ptr<PeerQueue> peer;
    };
    std::shared_ptr<PeerQueue> Peer(uint32_t queue);
    static void RemoveQueueFiles(uint32_t queue, void *self);

    std::string dir_;
    std::unique_ptr<SharedSection> section_;
    WindowTable table_;
    int wakeSender_;
    std::mutex peersMutex_;
    std::array<PeerSlot, kMaxQueues> peers_;
};

} // namespace platform
