// SPDX-License-Identifier: MIT
// Sleeping until a word changes: the kernel's futexes, for threads that must wait for something
// another thread or process does, without polling and without missing a wake-up.
#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <optional>
#include <span>

namespace platform {

/// A 32-bit word to wait on, and the value it held when the waiter last looked at it.
struct WordWait {
    const void *address; ///< the word; it may lie in memory shared between processes
    uint32_t seen;
};

/// When a wait gives up; none: never.
using WaitDeadline = std::optional<std::chrono::steady_clock::time_point>;

/// Sleeps until one of `words` no longer holds its `seen` value (at once when one already does
/// not), until a wake on one of them, or until `deadline`. Returns early on a signal or a wake
/// meant for another waiter: callers look again at what they wait for. Allocates nothing.
void WaitForWords(std::span<const WordWait> words, WaitDeadline deadline);

/// Wakes every thread waiting on the word at `address`, in any process. Never blocks and
/// allocates nothing, so it may be called from time-critical threads.
void WakeWordWaiters(const void *address);

/// A counter that other threads bump to wake a thread that waits for it. Whoever changes what
/// the waiter looks at calls Wake() afterwards; the waiter takes Seen() before it looks, so a
/// change made between its look and its sleep is never missed.
class WakeWord {
public:
    /// The value to wait against; take it before looking at what the wait is for.
    uint32_t Seen() const { return value_.load(std::memory_order_acquire); }
    /// Bumps the counter and wakes every waiter. Never blocks, allocates nothing.
    void Wake()
    {
        value_.fetch_add(1, std::memory_order_acq_rel);
        WakeWordWaiters(&value_);
    }
    /// This word as one of several to wait on.
    WordWait Waiting(uint32_t seen) const { return {&value_, seen}; }

private:
    std::atomic<uint32_t> value_{0};
};

} // namespace platform
