// SPDX-License-Identifier: MIT
#include "platform/core/futex_wait.h"

#include <cerrno>
#include <climits>
#include <ctime>
#include <linux/futex.h>
#include <sys/syscall.h>
#include <unistd.h>

namespace platform {

namespace {

static_assert(sizeof(std::atomic<uint32_t>) == sizeof(uint32_t) &&
                  std::atomic<uint32_t>::is_always_lock_free,
              "a futex word is a plain 32-bit word");

// Kernels before 5.16 cannot wait on several words at once; there the wait looks at them in
// slices of this length, sleeping on the first.
constexpr std::chrono::milliseconds kSliceWithoutWaitv{20};

uint32_t Load(const void *address)
{
    return static_cast<const std::atomic<uint32_t> *>(address)->load(std::memory_order_acquire);
}

timespec ToTimespec(std::chrono::steady_clock::time_point at)
{
    const auto ns = std::chrono::duration_cast<std::chrono::nanoseconds>(at.time_since_epoch());
    timespec ts{};
    ts.tv_sec = static_cast<time_t>(ns.count() / 1'000'000'000);
    ts.tv_nsec = static_cast<long>(ns.count() % 1'000'000'000);
    return ts;
}

// One FUTEX_WAIT on the first word, for at most `slice` and never past the deadline.
void WaitSlice(std::span<const WordWait> words, WaitDeadline deadline)
{
    for (const WordWait &w : words) {
        if (Load(w.address) != w.seen)
            return;
    }
    auto until = std::chrono::steady_clock::now() + kSliceWithoutWaitv;
    if (deadline && *deadline < until)
        until = *deadline;
    const auto left = until - std::chrono::steady_clock::now();
    if (left <= std::chrono::steady_clock::duration::zero())
        return;
    const auto ns = std::chrono::duration_cast<std::chrono::nanoseconds>(left).count();
    timespec relative{static_cast<time_t>(ns / 1'000'000'000),
                      static_cast<long>(ns % 1'000'000'000)};
    // Shared (not private) operations: the word may lie in memory shared between processes.
    syscall(SYS_futex, words[0].address, FUTEX_WAIT, words[0].seen, &relative, nullptr, 0);
}

} // namespace

void WaitForWords(std::span<const WordWait> words, WaitDeadline deadline)
{
    if (words.empty() || words.size() > 8)
        return;
    timespec at{};
    if (deadline)
        at = ToTimespec(*deadline);
    if (words.size() == 1) {
        // One word needs no vector, on any kernel: the bitset wait takes an absolute
        // CLOCK_MONOTONIC deadline and is woken by a plain FUTEX_WAKE.
        syscall(SYS_futex, words[0].address, FUTEX_WAIT_BITSET, words[0].seen,
                deadline ? &at : nullptr, nullptr, FUTEX_BITSET_MATCH_ANY);
        return;
    }
    futex_waitv waiters[8] = {};
    for (size_t i = 0; i < words.size(); ++i) {
        waiters[i].val = words[i].seen;
        waiters[i].uaddr = reinterpret_cast<uintptr_t>(words[i].address);
        waiters[i].flags = FUTEX_32; // shared: the words may lie in a shared mapping
    }
    // steady_clock is CLOCK_MONOTONIC, which the deadline is measured on.
    const long rc = syscall(SYS_futex_waitv, waiters, static_cast<unsigned>(words.size()), 0,
                            deadline ? &at : nullptr, CLOCK_MONOTONIC);
    if (rc < 0 && errno == ENOSYS)
        WaitSlice(words, deadline);
}

void WakeWordWaiters(const void *address)
{
    syscall(SYS_futex, address, FUTEX_WAKE, INT_MAX, nullptr, nullptr, 0);
}

} // namespace platform
