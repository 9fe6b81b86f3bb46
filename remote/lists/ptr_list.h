// SPDX-License-Identifier: MIT
// PtrList: the remote control driver's one container, a doubly linked list of untyped pointers
// whose nodes come from a pool that grows in blocks. The list never owns its items.
#pragma once

#include "remote/lists/block_allocator.h"

#include <cstdint>

namespace ravonel {

/// One entry of a list, or a free node of its pool (then only `next` is used).
struct ListNode {
    ListNode *next; ///< the following node; null at the tail. In a free node: the next free node
    ListNode *prev; ///< the preceding node; null at the head
    void *item;     ///< the stored pointer
};

/// One allocation of the pool: the link to the next block, followed by `blockSize` nodes.
struct NodeBlock {
    NodeBlock *next;

    /// The first of the block's nodes, which lie right after this header.
    ListNode *Nodes() { return reinterpret_cast<ListNode *>(this + 1); }
};
static_assert(sizeof(NodeBlock) % alignof(ListNode) == 0, "nodes follow the block header");

/// A position in a list: the node of an entry, or null for the end of a walk.
using Position = ListNode *;

/// The pooled pointer list. A walk takes `First` into a position and calls `Next` with it until
/// it returns null; `Next` advances first, so the caller may unlink the node of the item it just
/// got. A search stores the position into `current` before each `Next`, so that afterwards
/// `current` is the node of the item examined last, for `RemoveCurrent`.
class PtrList {
public:
    /// An empty list without blocks; each block it allocates holds `blockSize` nodes.
    explicit PtrList(int32_t blockSize, BlockAllocator &allocator = HeapAllocator());
    /// `RemoveAll`: frees the blocks and leaves the items alone.
    ~PtrList();
    PtrList(const PtrList &) = delete;
    PtrList &operator=(const PtrList &) = delete;

    /// True when the list has no entry.
    bool IsEmpty() const { return head == nullptr; }
    /// The position of the first entry; null when the list is empty.
    Position First() const { return head; }
    /// The item at `position` and the position moved on to the next node; null (and the position
    /// left null) when the position is null.
    static void *Next(Position &position);
    /// Adds `item` at the tail and returns its node; null, with the list unchanged, when the pool
    /// is empty and no block can be allocated.
    Position Append(void *item);
    /// Removes the first entry and returns its item. The list must not be empty.
    void *TakeFirst();
    /// Removes the entry of `node`, which must be a node of this list; the node goes back to the
    /// pool.
    void Unlink(ListNode *node);
    /// `Unlink` of `current`, which a search of this list must have set just before.
    void RemoveCurrent() { Unlink(current); }
    /// Forgets every entry and frees every block; the list stays usable with its `blockSize`.
    void RemoveAll();

    /// A search: walks from the head, storing each position in `current` before taking its
    /// item, and returns the first item (a `T`) that `matches`, its node then in `current`;
    /// null when none does.
    template <typename T, typename Match>
    T *Search(Match matches)
    {
        Position position = head;
        while (position) {
            current = position;
            auto *item = static_cast<T *>(Next(position));
            if (matches(*item))
                return item;
        }
        return nullptr;
    }

    /// The number of entries.
    int32_t Count() const { return count; }
    /// The number of nodes in each new block.
    int32_t BlockSize() const { return blockSize; }

    /// The node that the last search of this list examined last; set by the searches, consumed
    /// by `RemoveCurrent`.
    ListNode *current = nullptr;

private:
    ListNode *NewNode(ListNode *prevNode, ListNode *nextNode);
    void FreeNode(ListNode *node);
    bool AllocBlock();
    void FreeBlocks(NodeBlock *chain);

    ListNode *head = nullptr;
    ListNode *tail = nullptr;
    int32_t count = 0;
    ListNode *freeNodes = nullptr;
    NodeBlock *blocks = nullptr;
    int32_t blockSize;
    BlockAllocator &allocator_;
};

} // namespace ravonel
