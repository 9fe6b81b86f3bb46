// SPDX-License-Identifier: MIT
// The bounded ring of one message queue, in memory shared between processes. Many producers,
// one consumer (the queue's owning thread), no lock: producers claim a position with a
// compare-and-swap on the tail and publish the entry through the slot's turn word, so a
// producer that stops or dies holds up nobody. Every value read from the shared memory is
// checked before use: the capacity is the one this process knows, positions are taken modulo
// it, and counters that make no sense empty the ring.
#pragma once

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

/// One slot. `turn` counts the laps of the ring: 4 * lap while the slot is free for its position
/// in that lap, 4 * lap + 1 while a producer writes the entry, 4 * lap + 2 once it is written.
/// Zeroed memory is an empty ring. The entry's check word is salted with its position, so that
/// an entry written into the wrong lap (by a producer that was given up) reads as malformed.
struct RingSlot {
    std::atomic<uint64_t> turn;
    RingEntry entry;
};

/// The head of a ring's memory; the slots follow it.
struct RingHeader {
    uint32_t magic;
    uint32_t capacity;                      ///< as laid out; checked once when a ring is opened
    std::atomic<uint32_t> moved;            ///< the owner made a new ring file: producers reopen it
    alignas(64) std::atomic<uint64_t> tail; ///< the next position producers claim
    alignas(64) std::atomic<uint64_t> head; ///< published by the consumer: positions taken
    std::atomic<uint32_t> wakeWanted;       ///< the consumer sleeps and wants a wake-up
};

/// Outcome of a push.
enum class PushResult {
    Queued,     ///< queued; the consumer is awake or already being woken
    QueuedWake, ///< queued, and the consumer asked to be woken: the caller wakes it
    Full,       ///< no room; nothing queued
    Abandoned,  ///< the consumer gave the claimed slot up before it was written; nothing queued
    Refused,    ///< the shared counters make no sense; nothing queued, and the consumer must be
                ///< woken to repair them
};

/// Outcome of a pop.
enum class PopResult {
    Entry,   ///< an entry was taken
    Empty,   ///< nothing queued
    Pending, ///< a producer claimed the next slot and has not written it yet
    Corrupt, ///< the ring's shared counters made no sense; it was emptied
};

/// A producer's claim on one position, between Claim() and Publish().
struct RingClaim {
    uint64_t position = 0;
    bool claimed = false;
};

/// A process's view of a ring laid out in shared memory. Cheap to copy; it owns nothing.
class MessageRing {
public:
    /// Entries a queue's ring holds; posts may use all but kReplyReserve of them.
    static constexpr uint32_t kCapacity = 16384;
    /// Room kept for replies, so that a flood of posts never blocks an answer to a send.
    static constexpr uint32_t kReplyReserve = 64;

    /// Bytes of shared memory a ring of `capacity` entries needs.
    static size_t BytesFor(uint32_t capacity);
    /// Lays out an empty ring of `capacity` entries in `memory` (BytesFor(capacity) zeroed
    /// bytes, 64-byte aligned); an invalid view when the capacity is too small.
    static MessageRing Create(void *memory, uint32_t capacity);
    /// Takes a ring someone else laid out in `memory` of `bytes` bytes, which must be one of
    /// `capacity` entries; an invalid view when it is not.
    static MessageRing Open(void *memory, size_t bytes, uint32_t capacity);

    MessageRing() = default;
    /// True when the view names a ring.
    bool IsValid() const { return header_ != nullptr; }

    /// Queues an entry unless fewer than `reserve` free entries would be left. Never waits.
    PushResult Push(const RingEntry &entry, uint32_t reserve);
    /// First half of a push: claims the next position. Full or Refused (nonsense in the
    /// shared counters) when it cannot; Queued when `claim` holds a position.
    PushResult Claim(uint32_t reserve, RingClaim *claim);
    /// Second half: writes the entry into the claimed slot and makes it visible. Abandoned,
    /// without writing anything, when the consumer gave the slot up meanwhile.
    PushResult Publish(const RingClaim &claim, const RingEntry &entry);

    /// True when the owner has replaced this ring by a new file.
    bool Moved() const { return header_->moved.load(std::memory_order_acquire) != 0; }
    /// Owner only: tells producers to reopen the ring file.
    void MarkMoved() { header_->moved.store(1, std::memory_order_seq_cst); }

    /// The capacity this process uses (never read back from the shared memory).
    uint32_t Capacity() const { return capacity_; }
    /// The shared header, for the consumer and for tests.
    RingHeader &Header() const { return *header_; }
    /// The slot that holds `position`.
    RingSlot &SlotAt(uint64_t position) const { return slots_[position % capacity_]; }
    /// Turn of the slot of `position` while it is free for it.
    uint64_t FreeTurn(uint64_t position) const { return position / capacity_ * 4; }
    /// Turn of the slot of `position` while a producer writes the entry for it.
    uint64_t WritingTurn(uint64_t position) const { return FreeTurn(position) + 1; }
    /// Turn of the slot of `position` once it holds the entry for it.
    uint64_t ReadyTurn(uint64_t position) const { return FreeTurn(position) + 2; }

private:
    MessageRing(RingHeader *header, RingSlot *slots, uint32_t capacity)
        : header_(header), slots_(slots), capacity_(capacity)
    {
    }

    RingHeader *header_ = nullptr;
    RingSlot *slots_ = nullptr;
    uint32_t capacity_ = 0;
};

/// The consuming side of a ring: the owning thread's own position, which it never reads back
/// from the shared memory.
class RingConsumer {
public:
    /// Consumes a fresh `ring` from its first position.
    explicit RingConsumer(MessageRing ring);
    RingConsumer() = default;

    /// Takes the oldest entry.
    PopResult Pop(RingEntry &entry);
    /// Asks producers to wake the consumer, then says what is there now: Entry when an entry
    /// is ready (do not sleep), Empty (sleep until woken), Pending (sleep, but not for long:
    /// the claimed slot may have to be given up). Corrupt rings are emptied first.
    PopResult ArmWake();
    /// Gives up the slot at the head when it is claimed but not written (its producer stopped
    /// or died); true when it did.
    bool Abandon();
    /// Publishes the head, minus `backlog` entries the consumer took but still holds, so that
    /// producers count those as queued.
    void SetBacklog(uint32_t backlog);
    /// Number of entries waiting in the ring (a snapshot, at most the capacity).
    uint32_t Size() const;
    /// The position of the next entry.
    uint64_t Head() const { return head_; }
    /// The ring.
    const MessageRing &Ring() const { return ring_; }

private:
    PopResult Inspect();
    uint64_t PublishedHead() const;
    void Reset();
    void PublishHead();

    MessageRing ring_;
    uint64_t head_ = 0;
    uint32_t backlog_ = 0;
};

} // namespace platform
