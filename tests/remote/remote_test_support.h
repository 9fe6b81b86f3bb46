// SPDX-License-Identifier: MIT
// Shared pieces of the remote driver's tests: a directory of the test's own (temp_dir.h), an
// allocator that counts and fails on request, and (from worked_example.h) the worked example
// keymap.
#pragma once

#include "remote/lists/block_allocator.h"
#include "tests/remote/worked_example.h"
#include "tests/support/temp_dir.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <new>
#include <string>
#include <vector>

namespace irrtest {

/// The heap, counting what is taken and given back, and failing every allocation from the
/// `failFrom`-th on (counting from 1; 0 = never).
class CountingAllocator final : public ravonel::BlockAllocator {
public:
    void *Allocate(size_t bytes) override
    {
        ++attempts;
        if (failFrom != 0 && attempts >= failFrom)
            return nullptr;
        sizes.push_back(bytes);
        return ::operator new(bytes);
    }
    void Free(void *block) override
    {
        ++frees;
        ::operator delete(block);
    }

    int failFrom = 0;
    int attempts = 0;
    int frees = 0;
    std::vector<size_t> sizes; ///< of the allocations that succeeded
};

} // namespace irrtest
