// SPDX-License-Identifier: MIT
// Handles of devices and registrations: never 0, distinct in their low 16 bits while live,
// never valid again once their item is gone, and never given twice.
#include "remote/lists/handle_table.h"

#include <gtest/gtest.h>

#include <set>

namespace {

using ravonel::HandleTable;
using ravonel::MakeHandle;

TEST(HandleTable, LiveHandlesAreNonZeroAndDifferInTheirLowHalf)
{
    HandleTable<int> table;
    int items[3] = {};
    std::set<uint32_t> low;
    for (int &item : items) {
        const uint32_t handle = table.Add(&item);
        EXPECT_NE(handle, 0u);
        EXPECT_EQ(table.Find(handle), &item);
        low.insert(handle & 0xFFFF);
    }
    EXPECT_EQ(low.size(), 3u);
}

TEST(HandleTable, RemovedStaleAndForgedHandlesFindNothing)
{
    HandleTable<int> table;
    int a = 0, b = 0;
    const uint32_t first = table.Add(&a);
    table.Remove(first);
    const uint32_t second = table.Add(&b);
    // The entry is reused in its next generation: same low half, other handle.
    EXPECT_EQ(second & 0xFFFF, first & 0xFFFF);
    EXPECT_NE(second, first);
    EXPECT_EQ(table.Find(first), nullptr);
    EXPECT_EQ(table.Find(second), &b);

    for (const uint32_t forged :
         {0u, second & 0xFFFF, MakeHandle(0, 7), MakeHandle(9, 1), 0xFFFFFFFFu}) {
        EXPECT_EQ(table.Find(forged), nullptr) << std::hex << forged;
        table.Remove(forged); // ignored
    }
    EXPECT_EQ(table.Find(second), &b);
    table.Remove(first); // stale: ignored, the live item stays
    EXPECT_EQ(table.Find(second), &b);
}

TEST(HandleTable, AnEntryWhoseGenerationsAreUsedUpIsRetired)
{
    HandleTable<int> table;
    int item = 0;
    std::set<uint32_t> given;
    for (int i = 0; i < 0xFFFF; ++i) {
        const uint32_t handle = table.Add(&item);
        ASSERT_EQ(handle & 0xFFFF, 0u);
        given.insert(handle);
        table.Remove(handle);
    }
    EXPECT_EQ(given.size(), 0xFFFFu);
    EXPECT_EQ(given.count(0), 0u);
    // Entry 0 has had generations 1 to 65535: the next item takes a new entry.
    const uint32_t next = table.Add(&item);
    EXPECT_EQ(next, MakeHandle(1, 1));
    for (const uint32_t old : given)
        ASSERT_EQ(table.Find(old), nullptr);
}

} // namespace
