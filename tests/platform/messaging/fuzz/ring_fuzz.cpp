// SPDX-License-Identifier: MIT
// libFuzzer target: a queue's ring in memory whose header and slots the input may fill with
// anything, driven as its consumer (the owning thread) and its producers (other processes)
// would drive it, with the input also writing over the shared memory between steps as a
// hostile process of the same user could. Nothing may be read or written outside the ring, no
// step may loop, and while nobody has spoilt the ring since it was last found corrupt, it must
// behave exactly as a bounded FIFO queue.
#include "tests/remote/fuzz/fuzz_target.h"

#include "platform/messaging/message_ring.h"
#include "platform/messaging/queue_inbox.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <optional>

using namespace platform;

namespace {

// Reads the input front to back; zeros once it runs out.
class Input {
public:
    Input(const uint8_t *data, size_t size) : data_(data), size_(size) {}
    bool Empty() const { return at_ >= size_; }
    uint8_t Byte() { return at_ < size_ ? data_[at_++] : 0; }
    uint64_t Word(int bytes)
    {
        uint64_t value = 0;
        for (int i = 0; i < bytes; ++i)
            value = value << 8 | Byte();
        return value;
    }
    void Fill(void *to, size_t bytes)
    {
        size_t take = std::min(bytes, size_ - std::min(at_, size_));
        std::memcpy(to, data_ + at_, take);
        at_ += take;
    }

private:
    const uint8_t *data_;
    size_t size_;
    size_t at_ = 0;
};

// What an honest ring holds, to compare with while nobody has spoilt it.
struct Model {
    bool valid = false;
    std::deque<int32_t> queued;
    std::optional<RingClaim> claim; // claimed and not yet published
    bool claimGivenUp = false;      // the consumer gave that claim's slot up
    int32_t next = 0;
};

void Check(bool condition)
{
    if (!condition)
        __builtin_trap();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    Input in(data, size);
    const uint32_t capacity = MessageRing::kReplyReserve + 1 + in.Byte() % 32;
    const size_t bytes = MessageRing::BytesFor(capacity);
    char *memory = static_cast<char *>(std::aligned_alloc(64, (bytes + 63) / 64 * 64));
    std::memset(memory, 0, bytes);
    MessageRing ring = MessageRing::Create(memory, capacity);
    Model model;
    model.valid = true;
    if (in.Byte() & 1) {
        // Whatever another process left in the file, header and slots alike.
        in.Fill(memory, bytes);
        model.valid = false;
        (void)MessageRing::Open(memory, bytes, capacity);
    }
    QueueInbox inbox(ring, nullptr);
    RingConsumer consumer(ring);
    int64_t now = 0;
    uint32_t backlog = 0;

    for (int step = 0; step < 2000 && !in.Empty(); ++step) {
        const uint8_t op = in.Byte();
        RingEntry entry{};
        switch (op % 10) {
        case 0:
        case 1: { // a producer's push
            const uint32_t reserve = in.Byte() % 4 == 0 ? 0 : MessageRing::kReplyReserve;
            const int32_t n = model.next++;
            PushResult pushed = ring.Push(MakeEntry(EntryKind::Post, 1, 2, 3, n), reserve);
            if (model.valid && !model.claim) {
                // The consumer's backlog counts as queued, as far as it has taken entries.
                const size_t used =
                    model.queued.size() + std::min<uint64_t>(backlog, consumer.Head());
                Check(pushed != PushResult::Refused && pushed != PushResult::Abandoned);
                Check((pushed == PushResult::Full) == (used + reserve >= capacity));
            }
            if (model.valid && (pushed == PushResult::Queued || pushed == PushResult::QueuedWake))
                model.queued.push_back(n);
            break;
        }
        case 2: { // the consumer takes an entry
            PopResult popped = consumer.Pop(entry);
            if (popped == PopResult::Corrupt) {
                // Emptied: from here on it must behave again.
                model.valid = true;
                model.queued.clear();
                model.claim.reset();
                Check(consumer.Pop(entry) == PopResult::Empty);
            } else if (model.valid) {
                if (model.claim && !model.claimGivenUp) {
                    Check(popped == PopResult::Pending);
                } else if (model.queued.empty()) {
                    Check(popped == PopResult::Empty);
                } else {
                    Check(popped == PopResult::Entry && IsWellFormed(entry) &&
                          entry.lParam == model.queued.front());
                    model.queued.pop_front();
                }
            }
            break;
        }
        case 3: // the consumer goes to sleep
            (void)consumer.ArmWake();
            break;
        case 4: // a producer stops half-way, or finishes late
            if (!model.claim) {
                RingClaim claim;
                PushResult claimed = ring.Claim(0, &claim);
                if (claimed == PushResult::Queued) {
                    model.claim = claim;
                    model.claimGivenUp = false;
                    // Only a claim at the head of an empty ring is modelled.
                    model.valid = model.valid && model.queued.empty();
                }
            } else {
                const int32_t n = model.next++;
                PushResult published =
                    ring.Publish(*model.claim, MakeEntry(EntryKind::Post, 1, 2, 3, n));
                if (model.valid) {
                    Check((published == PushResult::Abandoned) == model.claimGivenUp);
                    if (published != PushResult::Abandoned)
                        model.queued.push_front(n); // claimed first, so it comes first
                }
                model.claim.reset();
            }
            break;
        case 5: { // the consumer gives up a stalled slot
            const bool gaveUp = consumer.Abandon();
            if (model.valid) {
                Check(gaveUp == (model.claim && !model.claimGivenUp));
                model.claimGivenUp = model.claimGivenUp || gaveUp;
            }
            break;
        }
        case 6: // entries the owner holds while it waits in a send
            backlog = in.Byte() % 8;
            consumer.SetBacklog(backlog);
            break;
        case 7: { // a hostile process writes eight bytes anywhere in the ring
            const size_t offset = in.Word(2) % (bytes - 7);
            const uint64_t value = in.Word(8);
            std::memcpy(memory + offset, &value, 8);
            model.valid = false;
            break;
        }
        case 8: // the owning thread's inbox over the same ring, with time passing
            now += static_cast<int64_t>(in.Byte()) * 10'000'000;
            while (inbox.Take(entry, now)) {
            }
            model.valid = false; // the inbox consumes on its own account
            break;
        case 9: {
            int64_t sleepNs = 0;
            (void)inbox.ArmWake(now, &sleepNs);
            model.valid = false; // the inbox may have emptied the ring on its own account
            Check(sleepNs >= -1 && sleepNs <= QueueInbox::kAbandonNs);
            Check(consumer.Size() <= capacity);
            break;
        }
        }
    }
    std::free(memory);
    return 0;
}
