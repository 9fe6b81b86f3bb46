// SPDX-License-Identifier: MIT
// The pooled pointer list: block allocation and reuse, walks, unlinking, and RemoveAll.
#include "remote/lists/ptr_list.h"
#include "tests/remote/remote_test_support.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

using ravonel::ListNode;
using ravonel::Position;
using ravonel::PtrList;

constexpr size_t kBlockBytes = sizeof(ravonel::NodeBlock) + 2 * sizeof(ListNode);

int items[8] = {0, 1, 2, 3, 4, 5, 6, 7}; // what the lists point at; never owned by them

// The items of a walk from First to the end, and a check of the chain in both directions.
std::vector<int *> Walk(const PtrList &list)
{
    std::vector<int *> seen;
    const ListNode *previous = nullptr;
    for (Position p = list.First(); p; p = p->next) {
        EXPECT_EQ(p->prev, previous) << "prev link of entry " << seen.size();
        previous = p;
        seen.push_back(static_cast<int *>(p->item));
    }
    EXPECT_EQ(static_cast<int32_t>(seen.size()), list.Count());
    EXPECT_EQ(list.IsEmpty(), seen.empty());
    return seen;
}

class PtrListTest : public ::testing::Test {
protected:
    irrtest::CountingAllocator allocator;
    PtrList list{2, allocator};
};

TEST_F(PtrListTest, GrowsByOneBlockOfTwoNodesAtATime)
{
    struct Step {
        int appends;   // total appends so far
        size_t blocks; // blocks allocated so far
    };
    const Step steps[] = {{1, 1}, {2, 1}, {3, 2}, {4, 2}, {5, 3}};
    int done = 0;
    for (const Step &s : steps) {
        while (done < s.appends)
            ASSERT_NE(list.Append(&items[done++]), nullptr);
        EXPECT_EQ(allocator.sizes.size(), s.blocks) << "after " << s.appends << " appends";
    }
    for (size_t bytes : allocator.sizes)
        EXPECT_EQ(bytes, kBlockBytes);
}

TEST_F(PtrListTest, HandsOutTheNodesOfABlockInOrder)
{
    Position first = list.Append(&items[0]);
    Position second = list.Append(&items[1]);
    EXPECT_EQ(second, first + 1);
}

TEST_F(PtrListTest, WalkYieldsItemsInOrderThenStaysAtTheEnd)
{
    for (int i = 0; i < 3; ++i)
        list.Append(&items[i]);
    Position p = list.First();
    EXPECT_EQ(PtrList::Next(p), &items[0]);
    EXPECT_EQ(PtrList::Next(p), &items[1]);
    EXPECT_EQ(PtrList::Next(p), &items[2]);
    EXPECT_EQ(p, nullptr);
    EXPECT_EQ(PtrList::Next(p), nullptr);
    EXPECT_EQ(PtrList::Next(p), nullptr);
    EXPECT_EQ(p, nullptr);
}

TEST_F(PtrListTest, EmptyListHasNoFirstPositionAndNoBlock)
{
    EXPECT_TRUE(list.IsEmpty());
    EXPECT_EQ(list.First(), nullptr);
    EXPECT_EQ(allocator.attempts, 0);
}

TEST_F(PtrListTest, TakeFirstEmptiesAOneEntryList)
{
    list.Append(&items[0]);
    EXPECT_EQ(list.TakeFirst(), &items[0]);
    EXPECT_TRUE(list.IsEmpty());
    EXPECT_EQ(list.First(), nullptr);
    // The tail was cleared too: a new entry is head and tail at once.
    list.Append(&items[1]);
    EXPECT_EQ(Walk(list), (std::vector<int *>{&items[1]}));
}

TEST_F(PtrListTest, TakeFirstTakesInAppendOrder)
{
    for (int i = 0; i < 5; ++i)
        list.Append(&items[i]);
    for (int i = 0; i < 5; ++i) {
        EXPECT_EQ(list.TakeFirst(), &items[i]);
        Walk(list);
    }
    EXPECT_TRUE(list.IsEmpty());
}

TEST_F(PtrListTest, UnlinkKeepsBothDirectionsConsistent)
{
    struct Case {
        const char *what;
        int unlink; // index of the entry to unlink, of entries 0..3
        std::vector<int> left;
    };
    const Case cases[] = {
        {"head", 0, {1, 2, 3}},
        {"middle", 1, {0, 2, 3}},
        {"tail", 3, {0, 1, 2}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        PtrList l(2, allocator);
        std::vector<Position> nodes;
        for (int i = 0; i < 4; ++i)
            nodes.push_back(l.Append(&items[i]));
        l.Unlink(nodes[c.unlink]);
        // An append after the unlink shows that the tail is right.
        l.Append(&items[7]);
        std::vector<int *> expected;
        for (int i : c.left)
            expected.push_back(&items[i]);
        expected.push_back(&items[7]);
        EXPECT_EQ(Walk(l), expected);
    }
}

TEST_F(PtrListTest, UnlinkingTheNodeJustReturnedDoesNotDisturbTheWalk)
{
    for (int i = 0; i < 6; ++i)
        list.Append(&items[i]);
    std::vector<int *> seen;
    Position p = list.First();
    while (true) {
        Position node = p;
        auto *item = static_cast<int *>(PtrList::Next(p));
        if (!item)
            break;
        seen.push_back(item);
        if (*item % 2 == 0)
            list.Unlink(node);
    }
    EXPECT_EQ(seen.size(), 6u);
    EXPECT_EQ(Walk(list), (std::vector<int *>{&items[1], &items[3], &items[5]}));
}

TEST_F(PtrListTest, FreedNodesAreReusedLastFreedFirst)
{
    std::vector<Position> nodes;
    for (int i = 0; i < 4; ++i)
        nodes.push_back(list.Append(&items[i]));
    size_t blocks = allocator.sizes.size();
    list.Unlink(nodes[1]);
    list.Unlink(nodes[2]);
    EXPECT_EQ(list.Append(&items[5]), nodes[2]);
    EXPECT_EQ(list.Append(&items[6]), nodes[1]);
    EXPECT_EQ(allocator.sizes.size(), blocks) << "reuse allocates nothing";
    EXPECT_EQ(list.TakeFirst(), &items[0]);
    EXPECT_EQ(list.Append(&items[7]), nodes[0]);
}

TEST_F(PtrListTest, RemoveCurrentUnlinksWhatASearchFound)
{
    for (int i = 0; i < 4; ++i)
        list.Append(&items[i]);
    // A search as the device and registration lists make it.
    Position p = list.First();
    void *found = nullptr;
    while (true) {
        list.current = p;
        auto *item = static_cast<int *>(PtrList::Next(p));
        if (!item)
            break;
        if (*item == 2) {
            found = item;
            break;
        }
    }
    ASSERT_EQ(found, &items[2]);
    list.RemoveCurrent();
    EXPECT_EQ(Walk(list), (std::vector<int *>{&items[0], &items[1], &items[3]}));
}

TEST_F(PtrListTest, RemoveAllFreesEveryBlockAndLeavesAUsableList)
{
    int values[5] = {10, 11, 12, 13, 14};
    for (int &v : values)
        list.Append(&v);
    ASSERT_EQ(allocator.sizes.size(), 3u);
    list.RemoveAll();
    EXPECT_EQ(allocator.frees, 3);
    EXPECT_TRUE(list.IsEmpty());
    EXPECT_EQ(list.Count(), 0);
    EXPECT_EQ(list.current, nullptr);
    for (int i = 0; i < 5; ++i)
        EXPECT_EQ(values[i], 10 + i) << "items are not touched";

    list.Append(&values[0]);
    list.Append(&values[1]);
    list.Append(&values[2]);
    EXPECT_EQ(allocator.sizes.size(), 5u) << "new blocks, of the same size";
    EXPECT_EQ(allocator.sizes.back(), kBlockBytes);
    EXPECT_EQ(Walk(list), (std::vector<int *>{&values[0], &values[1], &values[2]}));
}

TEST_F(PtrListTest, DestructionFreesTheBlocks)
{
    {
        PtrList l(2, allocator);
        for (int i = 0; i < 7; ++i)
            l.Append(&items[i]);
    }
    EXPECT_EQ(allocator.frees, static_cast<int>(allocator.sizes.size()));
}

TEST_F(PtrListTest, AppendWithoutABlockLeavesTheListUnchanged)
{
    list.Append(&items[0]);
    list.Append(&items[1]);
    allocator.failFrom = allocator.attempts + 1;
    EXPECT_EQ(list.Append(&items[2]), nullptr);
    EXPECT_EQ(Walk(list), (std::vector<int *>{&items[0], &items[1]}));

    // A free node needs no block.
    list.TakeFirst();
    EXPECT_NE(list.Append(&items[3]), nullptr);
    EXPECT_EQ(Walk(list), (std::vector<int *>{&items[1], &items[3]}));

    allocator.failFrom = 0;
    EXPECT_NE(list.Append(&items[4]), nullptr);
    EXPECT_EQ(Walk(list), (std::vector<int *>{&items[1], &items[3], &items[4]}));
}

TEST_F(PtrListTest, AFirstAppendWithoutABlockLeavesAnEmptyList)
{
    allocator.failFrom = 1;
    EXPECT_EQ(list.Append(&items[0]), nullptr);
    EXPECT_TRUE(list.IsEmpty());
    EXPECT_EQ(list.Count(), 0);
}

} // namespace
