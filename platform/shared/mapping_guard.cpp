// SPDX-License-Identifier: MIT
#include "platform/shared/mapping_guard.h"

#include <atomic>
#include <cerrno>
#include <csignal>
#include <mutex>
#include <sys/mman.h>
#include <unistd.h>

namespace platform {

namespace {

// Sections, the process's own rings and one ring per queue it posts to: a few hundred at most.
constexpr int kEntries = 1024;

// One guarded mapping. `begin` is published last (release) and cleared first, so the handler,
// which may run on any thread at any moment, never takes a half-filled entry; it reads `begin`
// again after the other fields, so an entry reused meanwhile is not taken either.
struct Entry {
    std::atomic<uintptr_t> begin{0};
    std::atomic<size_t> bytes{0};
    std::atomic<int> fd{-1};
    std::atomic<uint64_t> repairs{0};
    std::atomic<bool> claimed{false};
};

Entry entries[kEntries];
std::atomic<uint64_t> totalRepairs{0};

// The action that was in place before ours; written once, before ours is installed.
struct sigaction previous {};
std::once_flag installed;

static_assert(std::atomic<uintptr_t>::is_always_lock_free &&
                  std::atomic<size_t>::is_always_lock_free &&
                  std::atomic<int>::is_always_lock_free &&
                  std::atomic<uint64_t>::is_always_lock_free,
              "the signal handler reads the entries");

// True when the fault at `address` hit a guarded mapping and was repaired.
bool Repair(uintptr_t address)
{
    for (Entry &entry : entries) {
        const uintptr_t begin = entry.begin.load(std::memory_order_acquire);
        if (begin == 0 || address < begin)
            continue;
        const size_t bytes = entry.bytes.load(std::memory_order_relaxed);
        const int fd = entry.fd.load(std::memory_order_relaxed);
        if (address - begin >= bytes || entry.begin.load(std::memory_order_acquire) != begin)
            continue;
        // The lost pages come back as zeroes, shared again with every process that maps the
        // file. Should the size not come back, private zeroes take the mapping's place: this
        // process then works alone on them until its owner rebuilds, and lives.
        if (ftruncate(fd, static_cast<off_t>(bytes)) != 0)
            mmap(reinterpret_cast<void *>(begin), bytes, PROT_READ | PROT_WRITE,
                 MAP_PRIVATE | MAP_ANONYMOUS | MAP_FIXED, -1, 0);
        entry.repairs.fetch_add(1, std::memory_order_relaxed);
        totalRepairs.fetch_add(1, std::memory_order_relaxed);
        return true;
    }
    return false;
}

void OnBusError(int signal, siginfo_t *info, void *context)
{
    const int savedErrno = errno;
    if (Repair(reinterpret_cast<uintptr_t>(info->si_addr))) {
        errno = savedErrno;
        return; // the faulting access is made again, now on memory that is there
    }
    errno = savedErrno;
    if ((previous.sa_flags & SA_SIGINFO) != 0 && previous.sa_sigaction != nullptr) {
        previous.sa_sigaction(signal, info, context);
    } else if (previous.sa_handler != SIG_DFL && previous.sa_handler != SIG_IGN) {
        previous.sa_handler(signal);
    } else {
        // Not ours, and nobody else's: the fault repeats on return and ends the process the
        // way it would have without this handler.
        struct sigaction fallback {};
        fallback.sa_handler = SIG_DFL;
        sigemptyset(&fallback.sa_mask);
        sigaction(SIGBUS, &fallback, nullptr);
    }
}

void Install()
{
    struct sigaction action {};
    action.sa_sigaction = &OnBusError;
    action.sa_flags = SA_SIGINFO | SA_ONSTACK | SA_RESTART;
    sigemptyset(&action.sa_mask);
    sigaction(SIGBUS, &action, &previous);
}

} // namespace

MappingGuard::MappingGuard(void *begin, size_t bytes, int fd) : entry_(-1)
{
    if (begin == nullptr || bytes == 0 || fd < 0)
        return;
    std::call_once(installed, &Install);
    for (int i = 0; i < kEntries; ++i) {
        bool expected = false;
        if (!entries[i].claimed.compare_exchange_strong(expected, true, std::memory_order_acquire))
            continue;
        Entry &entry = entries[i];
        entry.bytes.store(bytes, std::memory_order_relaxed);
        entry.fd.store(fd, std::memory_order_relaxed);
        entry.repairs.store(0, std::memory_order_relaxed);
        // Pairs with the handler's acquire load: it sees the fields stored above.
        entry.begin.store(reinterpret_cast<uintptr_t>(begin), std::memory_order_release);
        entry_ = i;
        return;
    }
}

MappingGuard::~MappingGuard()
{
    Stop();
}

void MappingGuard::Stop()
{
    if (entry_ < 0)
        return;
    Entry &entry = entries[entry_];
    entry.begin.store(0, std::memory_order_release);
    entry.claimed.store(false, std::memory_order_release);
    entry_ = -1;
}

uint64_t MappingGuard::Repairs() const
{
    return entry_ >= 0 ? entries[entry_].repairs.load(std::memory_order_relaxed) : 0;
}

uint64_t MappingRepairs()
{
    return totalRepairs.load(std::memory_order_relaxed);
}

} // namespace platform
