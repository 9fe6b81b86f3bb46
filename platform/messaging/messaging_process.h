// SPDX-License-Identifier: MIT
// What one process holds of the message service: the shared window table, what it keeps of
// each queue it delivers to (PeerQueues), and the watch that tells its own queues when a file of
// theirs is removed.
#pragma once

#include "platform/messaging/message_ring.h"
#include "platform/messaging/peer_queues.h"
#include "platform/messaging/window_table.h"
#include "platform/shared/shared_section.h"

#include <memory>
#include <mutex>
#include <string>
#include <unordered_map>

namespace platform {

/// Outcome of a delivery.
enum class DeliverResult {
    Delivered, ///< queued, and the owner is awake or was woken
    Unwoken,   ///< queued, but the owner's wake-up socket is missing; it will see the entry
               ///< once it has made the socket again
    Full,      ///< not queued: the queue is full
    Failed,    ///< not queued: the queue is gone or damaged
};

/// The process-wide part of the message service.
class MessagingProcess {
public:
    /// The process's instance, set up at first use in the runtime directory of that moment
    /// (creating the directory and the shared table when missing); null when they cannot be
    /// used.
    static MessagingProcess *Get();
    /// The process's instance if it has one or a shared table exists that other processes
    /// hold; creates nothing. Null otherwise (then no window is live).
    static MessagingProcess *Existing();

    /// The shared window table.
    WindowTable &Table() { return table_; }
    /// Path of the ring file of `queue`.
    std::string RingPath(uint32_t queue) const;
    /// Path of the wake-up socket of `queue`.
    std::string SocketPath(uint32_t queue) const;

    /// Queues `entry` on `queue`, waking its owner when it asked to be woken; `reserve`
    /// entries are kept free. Never waits.
    DeliverResult Deliver(uint32_t queue, const RingEntry &entry, uint32_t reserve);

    /// What Watch adds to the signal descriptor for a file written to or cut short, which
    /// nothing of the service does to its files: another process damaged it. Anything else
    /// adds 1.
    static constexpr uint64_t kWrittenTo = uint64_t{1} << 32;
    /// Watches `path`, a file of this process's queue, and adds to `signalFd` when it is
    /// removed, renamed, changed or written to (cut short, say). Returns the watch (for Unwatch),
    /// or -1 when files cannot be watched here (the queue then finds out at its next wake-up).
    int Watch(const std::string &path, int signalFd);
    /// Stops a watch made by Watch.
    void Unwatch(int watch);
    /// The descriptor that polls readable when a watched file changed, or -1.
    int WatchFd() const { return watchFd_; }
    /// Reads what the watch reported and signals the queues concerned. Any thread may call it.
    void HandleWatchEvents();

private:
    MessagingProcess(std::string dir, std::unique_ptr<SharedSection> section);
    static MessagingProcess *Make(bool create);
    bool WakeOwner(uint32_t queue, PeerQueues::Use &peer);
    static void RemoveQueueFiles(uint32_t queue, void *self);

    std::string dir_;
    std::unique_ptr<SharedSection> section_;
    WindowTable table_;
    PeerQueues peers_;
    int watchFd_;
    std::mutex watchMutex_;
    std::unordered_map<int, int> watchSignals_; // watch descriptor -> the queue's signal fd
};

} // namespace platform
