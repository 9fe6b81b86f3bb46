#include "platform/messaging/message_ring.h"

#include <new>

namespace platform {

namespace {

constexpr uint32_t kRingMagic = 0x4952524E; // "IRRN"

} // namespace

uint32_t EntryCheck(const RingEntry &entry)
{
    // FNV-1a over the fields; enough to tell garbage and torn entries from real ones.
    uint32_t fields[] = {entry.kind,   entry.window,      entry.message,
                         entry.wParam, static_cast<uint32_t>(entry.lParam),
                         entry.senderQueue, entry.sequence};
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
    RingEntry entry{static_cast<uint32_t>(kind), window, message, wParam, lParam, senderQueue,
                    sequence, 0};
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
    return sizeof(MessageRing) + static_cast<size_t>(capacity) * sizeof(RingEntry);
}

MessageRing *MessageRing::Create(void *memory, uint32_t capacity)
{
    if (capacity == 0 || capacity <= kReplyReserve)
        return nullptr;
    auto *ring = new (memory) MessageRing;
    ring->capacity_ = capacity;
    ring->magic_ = kRingMagic;
    return ring;
}

MessageRing *MessageRing::Open(void *memory, size_t bytes)
{
    if (bytes < sizeof(MessageRing))
        return nullptr;
    auto *ring = static_cast<MessageRing *>(memory);
    if (ring->magic_ != kRingMagic || ring->capacity_ <= kReplyReserve ||
        BytesFor(ring->capacity_) != bytes)
        return nullptr;
    return ring;
}

PushResult MessageRing::Push(const RingEntry &entry, uint32_t reserve)
{
    bool wake = false;
    {
        // A producer killed here leaves the tail unpublished, so its entry simply never was.
        RobustLock lock(producerLock_);
        uint64_t tail = tail_.load(std::memory_order_relaxed);
        uint64_t used = tail - head_.load(std::memory_order_acquire);
        if (used > capacity_ || used + reserve >= capacity_)
            return PushResult::Full;
        Slots()[tail % capacity_] = entry;
        // Sequentially consistent with the consumer's ArmWake: either it sees this entry or
        // we see its request to be woken.
        tail_.store(tail + 1, std::memory_order_seq_cst);
        wake = wakeWanted_.load(std::memory_order_seq_cst) != 0 &&
               wakeWanted_.exchange(0, std::memory_order_seq_cst) != 0;
    }
    return wake ? PushResult::QueuedWake : PushResult::Queued;
}

PopResult MessageRing::Pop(RingEntry &entry)
{
    uint64_t head = head_.load(std::memory_order_relaxed);
    uint64_t tail = tail_.load(std::memory_order_acquire);
    if (tail == head)
        return PopResult::Empty;
    if (tail - head > capacity_) {
        head_.store(tail, std::memory_order_release);
        return PopResult::Corrupt;
    }
    entry = Slots()[head % capacity_];
    head_.store(head + 1, std::memory_order_release);
    return PopResult::Entry;
}

bool MessageRing::ArmWake()
{
    wakeWanted_.store(1, std::memory_order_seq_cst);
    return tail_.load(std::memory_order_seq_cst) == head_.load(std::memory_order_relaxed);
}

uint32_t MessageRing::Size() const
{
    uint64_t used = tail_.load(std::memory_order_acquire) - head_.load(std::memory_order_acquire);
    return used > capacity_ ? capacity_ : static_cast<uint32_t>(used);
}

} // namespace platform
