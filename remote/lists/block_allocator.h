// SPDX-License-Identifier: MIT
// Where the remote control driver takes its memory blocks from: the list's node blocks, the
// keymap image and the delay tables. Tests hand in an allocator that fails on purpose.
#pragma once

#include <cstddef>

namespace ravonel {

/// A source of raw memory blocks.
class BlockAllocator {
public:
    virtual ~BlockAllocator() = default;
    /// A block of `bytes` bytes aligned for any fundamental type, or null when none can be had.
    virtual void *Allocate(size_t bytes) = 0;
    /// Gives back a block that `Allocate` of this allocator returned; null is ignored.
    virtual void Free(void *block) = 0;
};

/// The process heap. Stateless, so one shared instance serves every caller.
BlockAllocator &HeapAllocator();

/// One block owned for its lifetime: freed through its allocator when destroyed or reset.
class MemoryBlock {
public:
    MemoryBlock() = default;
    /// Takes a block of `size` bytes from `allocator`; `get()` is null when that failed.
    MemoryBlock(BlockAllocator &allocator, size_t size);
    ~MemoryBlock() { Reset(); }
    MemoryBlock(MemoryBlock &&other) noexcept;
    MemoryBlock &operator=(MemoryBlock &&other) noexcept;
    MemoryBlock(const MemoryBlock &) = delete;
    MemoryBlock &operator=(const MemoryBlock &) = delete;

    /// The block, or null.
    void *get() const { return block_; }
    /// The size asked for; 0 when there is no block.
    size_t size() const { return block_ ? size_ : 0; }
    /// Frees the block, if any.
    void Reset();

private:
    BlockAllocator *allocator_ = nullptr;
    void *block_ = nullptr;
    size_t size_ = 0;
};

} // namespace ravonel
