// SPDX-License-Identifier: MIT
#include "remote/lists/ptr_list.h"

#include <new>

namespace ravonel {

// Keeps a doubly linked list on nodes drawn from a chain of free ones, which is refilled a whole
// block at a time. Removing an entry puts its node back on that chain for the next Append, while
// the blocks themselves are released only by RemoveAll, which the destructor also runs. Node
// addresses stay fixed until then, so a Position remains usable while other entries come and go.
PtrList::PtrList(int32_t size, BlockAllocator &allocator) : blockSize(size), allocator_(allocator)
{
}

PtrList::~PtrList()
{
    RemoveAll();
}

void *PtrList::Next(Position &position)
{
    if (!position)
        return nullptr;
    ListNode *node = position;
    position = node->next;
    // A stored null item would look like the end of the walk to callers that loop until null.
    return node->item;
}

Position PtrList::Append(void *item)
{
    ListNode *node = NewNode(tail, nullptr);
    if (!node)
        return nullptr;
    node->item = item;
    if (tail)
        tail->next = node;
    else
        head = node;
    tail = node;
    return node;
}

void *PtrList::TakeFirst()
{
    ListNode *node = head;
    void *item = node->item;
    head = node->next;
    if (head)
        head->prev = nullptr;
    else
        tail = nullptr;
    FreeNode(node);
    return item;
}

void PtrList::Unlink(ListNode *node)
{
    // A sole entry takes the first branch of both tests, which leaves head and tail null.
    if (node == head)
        head = node->next;
    else
        node->prev->next = node->next;
    if (node == tail)
        tail = node->prev;
    else
        node->next->prev = node->prev;
    FreeNode(node);
}

void PtrList::RemoveAll()
{
    // The free nodes lie inside the blocks too, so their chain must be dropped along with the
    // entries.
    head = tail = freeNodes = nullptr;
    current = nullptr;
    count = 0;
    FreeBlocks(blocks);
    blocks = nullptr;
}

ListNode *PtrList::NewNode(ListNode *prevNode, ListNode *nextNode)
{
    if (!freeNodes && !AllocBlock())
        return nullptr;
    ListNode *node = freeNodes;
    freeNodes = node->next;
    node->prev = prevNode;
    node->next = nextNode;
    node->item = nullptr;
    ++count;
    return node;
}

void PtrList::FreeNode(ListNode *node)
{
    // This overwrites the link to the following entry, so callers must have read it before.
    node->next = freeNodes;
    freeNodes = node;
    --count;
}

bool PtrList::AllocBlock()
{
    if (blockSize < 1)
        return false;
    // With 8-byte pointers and a blockSize of 10 this is 8 + 10 * 24 = 248 bytes.
    size_t bytes = sizeof(NodeBlock) + static_cast<size_t>(blockSize) * sizeof(ListNode);
    void *memory = allocator_.Allocate(bytes);
    if (!memory)
        return false;
    auto *block = new (memory) NodeBlock{blocks};
    blocks = block;
    // Pushed last to first, so that the free chain hands them out in block order.
    ListNode *nodes = block->Nodes();
    for (int32_t i = blockSize - 1; i >= 0; --i)
        freeNodes = new (&nodes[i]) ListNode{freeNodes, nullptr, nullptr};
    return true;
}

void PtrList::FreeBlocks(NodeBlock *chain)
{
    while (chain) {
        // The link is stored in the block itself and must be read before the block is freed.
        NodeBlock *next = chain->next;
        allocator_.Free(chain);
        chain = next;
    }
}

} // namespace ravonel
