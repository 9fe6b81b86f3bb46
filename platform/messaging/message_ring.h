// The bounded ring of one message queue, in memory shared between processes. Many producers
// (serialised by a robust lock), one consumer (the queue's owning thread), and a flag by which
// the consumer asks to be woken once it runs dry.
#pragma once

#include "platform/shared/robust_mutex.h"

#include <atomic>
#include <cstddef>
#include <cstdint>

namespace platform {

/// What a ring entry carries.
enum class EntryKind : uint32_t {
    Post = 1,  ///< a posted message
    Send = 2,  ///< a sent message; the receiver answers with a Reply to `senderQueue`
    Reply = 3, ///< the result (in `lParam`) of the send numbered `sequence`
};

/// One message as it travels; `check` guards against torn or foreign bytes.
struct RingEntry {
    uint32_t kind;
    uint32_t window;
    uint32_t message;
    uint32_t wParam;
    int32_t lParam;
    uint32_t senderQueue;
    uint32_t sequence;
    uint32_t check;
};

/// Computes the check word of an entry (over every other field).
uint32_t EntryCheck(const RingEntry &entry);
/// Builds an entry with its check word set.
RingEntry MakeEntry(EntryKind kind, uint32_t window, uint32_t message, uint32_t wParam,
                    int32_t lParam, uint32_t senderQueue = 0, uint32_t sequence = 0);
/// True when the entry has a known kind and a matching check word.
bool IsWellFormed(const RingEntry &entry);

/// Outcome of a push.
enum class PushResult {
    Queued,      ///< queued; the consumer is awake or already being woken
    QueuedWake,  ///< queued, and the consumer asked to be woken: the caller wakes it
    Full,        ///< no room; nothing queued
};

/// Outcome of a pop.
enum class PopResult {
    Entry,    ///< an entry was taken
    Empty,    ///< nothing queued
    Corrupt,  ///< the ring's counters made no sense; it was emptied
};

/// The ring, laid out in place in shared memory.
class MessageRing {
public:
    /// Entries a queue's ring holds; posts may use all but kReplyReserve of them.
    static constexpr uint32_t kCapacity = 16384;
    /// Room kept for replies, so that a flood of posts never blocks an answer to a send.
    static constexpr uint32_t kReplyReserve = 64;

    /// Bytes of shared memory a ring of `capacity` entries needs.
    static size_t BytesFor(uint32_t capacity);
    /// Lays out an empty ring in `memory` (BytesFor(capacity) bytes, zeroed, 64-byte aligned).
    static MessageRing *Create(void *memory, uint32_t capacity);
    /// Takes a ring someone else laid out in `memory` of `bytes` bytes; null when it is not one.
    static MessageRing *Open(void *memory, size_t bytes);

    /// Queues an entry unless fewer than `reserve` free entries would be left. Never blocks
    /// beyond the brief producer lock.
    PushResult Push(const RingEntry &entry, uint32_t reserve);
    /// Consumer only: takes the oldest entry.
    PopResult Pop(RingEntry &entry);
    /// Consumer only: asks producers to wake it and returns true when the ring is still empty,
    /// so that sleeping is safe; false means entries arrived meanwhile.
    bool ArmWake();
    /// Number of queued entries (a snapshot).
    uint32_t Size() const;
    /// The ring's capacity.
    uint32_t Capacity() const { return capacity_; }

private:
    MessageRing() = default;
    RingEntry *Slots() { return reinterpret_cast<RingEntry *>(this + 1); }

    uint32_t magic_ = 0;
    uint32_t capacity_ = 0;
    RobustMutex producerLock_;
    alignas(64) std::atomic<uint64_t> tail_{0};
    std::atomic<uint32_t> wakeWanted_{0};
    alignas(64) std::atomic<uint64_t> head_{0};
};

} // namespace platform
