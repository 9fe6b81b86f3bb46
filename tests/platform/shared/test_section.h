// SPDX-License-Identifier: MIT
// The record that the shared-data tests and their helper process share.
#pragma once

#include "platform/shared/robust_mutex.h"

#include <cstddef>
#include <cstdint>

namespace irrtest {

/// Name of the section the tests use.
inline constexpr const char *kTestSectionName = "shared-test";

/// Initial contents are not zero, so that a reset is told apart from a fresh file.
struct TestShared {
    platform::RobustMutex lock;
    int64_t value = 7;
    uint32_t table[30] = {};
};

/// The tests' validator: the lock must look like one.
inline bool IsSoundTestShared(const void *payload, size_t size)
{
    return size == sizeof(TestShared) &&
           static_cast<const TestShared *>(payload)->lock.IsWellFormed();
}

} // namespace irrtest
