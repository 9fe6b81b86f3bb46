// SPDX-License-Identifier: MIT
#include "remote/lists/block_allocator.h"

#include <new>
#include <utility>

namespace ravonel {

namespace {

// Supplies the process heap as an allocator that reports failure with null, and ties each
// MemoryBlock to the allocator its memory came from, so that moving passes on the duty to free.
class Heap final : public BlockAllocator {
public:
    void *Allocate(size_t bytes) override { return ::operator new(bytes, std::nothrow); }
    void Free(void *block) override { ::operator delete(block); }
};

} // namespace

BlockAllocator &HeapAllocator()
{
    static Heap heap;
    return heap;
}

MemoryBlock::MemoryBlock(BlockAllocator &allocator, size_t size)
    : allocator_(&allocator), block_(allocator.Allocate(size)), size_(size)
{
}

MemoryBlock::MemoryBlock(MemoryBlock &&other) noexcept
    : allocator_(std::exchange(other.allocator_, nullptr)),
      block_(std::exchange(other.block_, nullptr)), size_(std::exchange(other.size_, 0))
{
}

MemoryBlock &MemoryBlock::operator=(MemoryBlock &&other) noexcept
{
    if (this != &other) {
        // The old block has to go back first, while allocator_ still names the allocator it came
        // from.
        Reset();
        allocator_ = std::exchange(other.allocator_, nullptr);
        block_ = std::exchange(other.block_, nullptr);
        size_ = std::exchange(other.size_, 0);
    }
    return *this;
}

void MemoryBlock::Reset()
{
    // A default-constructed or moved-from object has no allocator either, so this test also guards
    // the call.
    if (block_)
        allocator_->Free(block_);
    block_ = nullptr;
    size_ = 0;
}

} // namespace ravonel
