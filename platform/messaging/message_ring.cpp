// SPDX-License-Identifier: MIT
#include "platform/messaging/message_ring.h"

#include <new>

namespace platform {

namespace {

constexpr uint32_t kRingMagic = 0x4952524D; // "IRRM"
// A push gives up after this many lost races (or nonsense read from the shared counters)
// instead of looping on memory another process keeps changing.
constexpr int kPushAttempts = 64;

size_t HeaderBytes()
{
    return (sizeof(RingHeader) + 63) / 64 * 64;
}

// What an entry's check word is salted with at `position`.
uint32_t PositionSalt(uint64_t position)
{
    return static_cast<uint32_t>((position * 0x9E3779B97F4A7C15ull) >> 32);
}

} // namespace

uint32_t EntryCheck(const RingEntry &entry)
{
    // FNV-1a over the fields; enough to tell garbage and torn entries from real ones.
    uint32_t fields[] = {entry.kind,
                         entry.window,
                         entry.message,
                         entry.wParam,
                         static_cast<uint32_t>(entry.lParam),
                         entry.senderQueue,
                         entry.sequence};
    uint32_t hash = 2166136261u;
    for (uint32_t field : fields) {
        for (int shift = 0; shift < 32; shift += 8) {
            hash ^= (field >> shift) & 0xFF;
            hash *= 16777619u;
        }
    }
    return hash;
}

RingEntry MakeEntry(EntryKind kind, uint32_t window, uint32_t message, uint32_t wParam,
                    int32_t lParam, uint32_t senderQueue, uint32_t sequence)
{
    RingEntry entry{
        static_cast<uint32_t>(kind), window, message, wParam, lParam, senderQueue, sequence, 0};
    entry.check = EntryCheck(entry);
    return entry;
}

bool IsWellFormed(const RingEntry &entry)
{
    bool known = entry.kind == static_cast<uint32_t>(EntryKind::Post) ||
                 entry.kind == static_cast<uint32_t>(EntryKind::Send) ||
                 entry.kind == static_cast<uint32_t>(EntryKind::Reply);
    return known && entry.check == EntryCheck(entry);
}

size_t MessageRing::BytesFor(uint32_t capacity)
{
    return HeaderBytes() + static_cast<size_t>(capacity) * sizeof(RingSlot);
}

MessageRing MessageRing::Create(void *memory, uint32_t capacity)
{
    if (capacity <= kReplyReserve)
        return {};
    auto *header = new (memory) RingHeader{};
    auto *slots = reinterpret_cast<RingSlot *>(static_cast<char *>(memory) + HeaderBytes());
    for (uint32_t i = 0; i < capacity; ++i)
        new (&slots[i]) RingSlot{}; // turn 0: free in the first lap
    header->capacity = capacity;
    header->magic = kRingMagic;
    return MessageRing(header, slots, capacity);
}

MessageRing MessageRing::Open(void *memory, size_t bytes, uint32_t capacity)
{
    if (capacity <= kReplyReserve || bytes != BytesFor(capacity))
        return {};
    auto *header = static_cast<RingHeader *>(memory);
    if (header->magic != kRingMagic || header->capacity != capacity)
        return {};
    // From here on only `capacity` is used, whatever the header is changed to later.
    auto *slots = reinterpret_cast<RingSlot *>(static_cast<char *>(memory) + HeaderBytes());
    return MessageRing(header, slots, capacity);
}

PushResult MessageRing::Claim(uint32_t reserve, RingClaim *claim)
{
    claim->claimed = false;
    for (int attempt = 0; attempt < kPushAttempts; ++attempt) {
        uint64_t position = header_->tail.load(std::memory_order_acquire);
        uint64_t head = header_->head.load(std::memory_order_acquire);
        // The published head trails the tail by at most the ring and the consumer's backlog
        // (itself at most a ring).
        if (position < head || position - head > 2 * static_cast<uint64_t>(capacity_))
            return PushResult::Refused;
        if (position - head + reserve >= capacity_)
            return PushResult::Full;
        uint64_t turn = SlotAt(position).turn.load(std::memory_order_acquire);
        if (turn == FreeTurn(position)) {
            if (header_->tail.compare_exchange_weak(position, position + 1,
                                                    std::memory_order_acq_rel)) {
                claim->position = position;
                claim->claimed = true;
                return PushResult::Queued;
            }
            continue; // another producer took it
        }
        // The consumer frees a slot before it publishes the head that says so: a slot of an
        // earlier lap behind that head was written over.
        if (turn < FreeTurn(position))
            return PushResult::Refused;
        // Another producer claimed it and moved the tail on: look again.
    }
    return PushResult::Refused;
}

PushResult MessageRing::Publish(const RingClaim &claim, const RingEntry &entry)
{
    RingSlot &slot = SlotAt(claim.position);
    // Taking the slot for writing first, so that a producer the consumer has given up never
    // writes into the entry of a later lap.
    uint64_t expected = FreeTurn(claim.position);
    if (!slot.turn.compare_exchange_strong(expected, WritingTurn(claim.position),
                                           std::memory_order_acquire))
        return PushResult::Abandoned;
    slot.entry = entry;
    slot.entry.check ^= PositionSalt(claim.position);
    // Sequentially consistent with the consumer's ArmWake: either it sees this entry or we
    // see its request to be woken. Fails when the consumer gave the slot up while this
    // producer was stopped half-way through the copy above.
    expected = WritingTurn(claim.position);
    if (!slot.turn.compare_exchange_strong(expected, ReadyTurn(claim.position),
                                           std::memory_order_seq_cst))
        return PushResult::Abandoned;
    bool wake = header_->wakeWanted.load(std::memory_order_seq_cst) != 0 &&
                header_->wakeWanted.exchange(0, std::memory_order_seq_cst) != 0;
    return wake ? PushResult::QueuedWake : PushResult::Queued;
}

PushResult MessageRing::Push(const RingEntry &entry, uint32_t reserve)
{
    RingClaim claim;
    PushResult claimed = Claim(reserve, &claim);
    return claimed == PushResult::Queued ? Publish(claim, entry) : claimed;
}

RingConsumer::RingConsumer(MessageRing ring) : ring_(ring) {}

PopResult RingConsumer::Inspect()
{
    const uint64_t turn = ring_.SlotAt(head_).turn.load(std::memory_order_seq_cst);
    if (turn == ring_.ReadyTurn(head_))
        return PopResult::Entry;
    const uint64_t tail = ring_.Header().tail.load(std::memory_order_seq_cst);
    // The slot at the head is free or being written for this position unless someone wrote
    // over it; the tail is never behind the head and never more than a ring ahead; the
    // published head is ours.
    const bool claimable = turn == ring_.FreeTurn(head_) || turn == ring_.WritingTurn(head_);
    if (!claimable || tail < head_ || tail - head_ > ring_.Capacity() ||
        ring_.Header().head.load(std::memory_order_relaxed) != PublishedHead()) {
        Reset();
        return PopResult::Corrupt;
    }
    return tail == head_ ? PopResult::Empty : PopResult::Pending;
}

PopResult RingConsumer::Pop(RingEntry &entry)
{
    PopResult found = Inspect();
    if (found != PopResult::Entry)
        return found;
    RingSlot &slot = ring_.SlotAt(head_);
    entry = slot.entry;
    entry.check ^= PositionSalt(head_);
    slot.turn.store(ring_.FreeTurn(head_ + ring_.Capacity()), std::memory_order_release);
    ++head_;
    PublishHead();
    return PopResult::Entry;
}

PopResult RingConsumer::ArmWake()
{
    ring_.Header().wakeWanted.store(1, std::memory_order_seq_cst);
    return Inspect();
}

bool RingConsumer::Abandon()
{
    if (ring_.Header().tail.load(std::memory_order_seq_cst) <= head_)
        return false; // nothing was claimed there
    // Claimed but not yet taken for writing, or stopped half-way through the write.
    std::atomic<uint64_t> &turn = ring_.SlotAt(head_).turn;
    uint64_t expected = ring_.FreeTurn(head_);
    if (!turn.compare_exchange_strong(expected, ring_.FreeTurn(head_ + ring_.Capacity()),
                                      std::memory_order_seq_cst)) {
        expected = ring_.WritingTurn(head_);
        if (!turn.compare_exchange_strong(expected, ring_.FreeTurn(head_ + ring_.Capacity()),
                                          std::memory_order_seq_cst))
            return false;
    }
    ++head_;
    PublishHead();
    return true;
}

void RingConsumer::SetBacklog(uint32_t backlog)
{
    backlog_ = backlog;
    PublishHead();
}

uint64_t RingConsumer::PublishedHead() const
{
    return head_ > backlog_ ? head_ - backlog_ : 0;
}

void RingConsumer::PublishHead()
{
    ring_.Header().head.store(PublishedHead(), std::memory_order_release);
}

void RingConsumer::Reset()
{
    // Everything queued is dropped, while honest producers may be claiming: sealing the head
    // makes new claims refuse; a tail that makes sense is kept (claims in flight stay valid), one
    // that does not is replaced by the consumer's own position (claims in flight then fail).
    RingHeader &header = ring_.Header();
    header.head.store(UINT64_MAX, std::memory_order_seq_cst);
    const uint64_t tail = header.tail.load(std::memory_order_seq_cst);
    const bool sensible = tail >= head_ && tail - head_ <= ring_.Capacity();
    const uint64_t base = sensible ? tail : head_;
    for (uint32_t i = 0; i < ring_.Capacity(); ++i)
        ring_.SlotAt(base + i).turn.store(ring_.FreeTurn(base + i), std::memory_order_seq_cst);
    if (!sensible)
        header.tail.store(base, std::memory_order_seq_cst);
    head_ = base;
    PublishHead();
}

uint32_t RingConsumer::Size() const
{
    uint64_t tail = ring_.Header().tail.load(std::memory_order_acquire);
    if (tail < head_)
        return 0;
    return tail - head_ > ring_.Capacity() ? ring_.Capacity() : static_cast<uint32_t>(tail - head_);
}

} // namespace platform
