// SPDX-License-Identifier: MIT
// The handles that applications hold for devices and registrations: 32-bit values from a
// per-process table, never addresses, so that a stale, forged or foreign handle finds nothing.
#pragma once

#include <cstdint>
#include <new>
#include <vector>

namespace ravonel {

/// Generation 0 is never issued: a value with 0 in its high 16 bits names no entry, ever.
inline constexpr uint16_t kUnissuedGeneration = 0;

/// The handle of table entry `index` in its generation `generation`.
constexpr uint32_t MakeHandle(uint16_t index, uint16_t generation)
{
    return static_cast<uint32_t>(generation) << 16 | index;
}

/// Maps handles to items. A handle is the entry's index in its low 16 bits and the entry's
/// generation (1 to 65535) in its high 16 bits, so it is never 0 and the handles of live items
/// differ in their low 16 bits. Removing an item moves its entry to the next generation; an
/// entry whose generations are used up is retired, so no handle value is ever given twice.
/// Adding may allocate (the table grows); finding and removing never do.
template <typename T>
class HandleTable {
public:
    /// Gives `item` a handle; 0 when all 65,536 entries are in use or retired, or the table
    /// cannot grow.
    uint32_t Add(T *item)
    {
        uint32_t index;
        if (freeHead_ != kNone) {
            index = freeHead_;
            freeHead_ = entries_[index].nextFree;
        } else {
            if (entries_.size() > 0xFFFF)
                return 0;
            try {
                entries_.push_back(Entry{});
            } catch (const std::bad_alloc &) {
                return 0;
            }
            index = static_cast<uint32_t>(entries_.size() - 1);
        }
        Entry &entry = entries_[index];
        entry.item = item;
        return MakeHandle(static_cast<uint16_t>(index), entry.generation);
    }

    /// The item that `handle` names, or null for 0 and for any value that names no live item.
    T *Find(uint32_t handle) const
    {
        const uint32_t index = handle & 0xFFFF;
        if (index >= entries_.size())
            return nullptr;
        const Entry &entry = entries_[index];
        if (entry.item == nullptr || entry.generation != handle >> 16)
            return nullptr;
        return entry.item;
    }

    /// Forgets the item of `handle`; a handle that names nothing is ignored.
    void Remove(uint32_t handle)
    {
        if (Find(handle) == nullptr)
            return;
        const uint32_t index = handle & 0xFFFF;
        Entry &entry = entries_[index];
        entry.item = nullptr;
        if (entry.generation == 0xFFFF)
            return; // retired: its next generation would repeat old handles
        ++entry.generation;
        entry.nextFree = freeHead_;
        freeHead_ = index;
    }

private:
    static constexpr uint32_t kNone = 0xFFFFFFFF;

    struct Entry {
        T *item = nullptr;
        uint16_t generation = 1;
        uint32_t nextFree = kNone;
    };

    std::vector<Entry> entries_;
    uint32_t freeHead_ = kNone;
};

} // namespace ravonel
