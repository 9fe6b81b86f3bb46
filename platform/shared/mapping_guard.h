// SPDX-License-Identifier: MIT
// Keeps shared file mappings usable when another process cuts their file short.
//
// A page of a shared mapping that lies beyond the end of its file raises SIGBUS when touched.
// The shared sections and the message rings are files that any process of the user can
// truncate, and their memory is read on paths that take no lock and make no system call (the
// tick, every post), so no check before an access could close the gap. Instead the process
// catches the fault: when it hit a guarded mapping, the handler restores the file's size (the
// pages lost read as zeroes from then on, for every process that maps the file) and the access
// is made again; the mapping counts the repair, and its owner rebuilds the contents. A fault
// anywhere else goes to the handler that was there before, or kills the process as it would
// have without us.
#pragma once

#include <cstddef>
#include <cstdint>

namespace platform {

/// One mapping of a file, guarded for as long as the object lives. Construct after mapping and
/// destroy before unmapping.
class MappingGuard {
public:
    /// Guards `bytes` bytes mapped shared at `begin` from the file open (for writing) at `fd`,
    /// whose size they are. The first guard of the process installs the SIGBUS handler.
    /// Without a free entry (more than a thousand guarded mappings) the mapping stays
    /// unguarded: Guarded() says so.
    MappingGuard(void *begin, size_t bytes, int fd);
    ~MappingGuard();
    MappingGuard(const MappingGuard &) = delete;
    MappingGuard &operator=(const MappingGuard &) = delete;

    /// Stops guarding (also done by the destructor); call before the mapping is unmapped or the
    /// descriptor closed.
    void Stop();
    /// True when the mapping is guarded.
    bool Guarded() const { return entry_ >= 0; }
    /// Times the handler restored the file's size for this mapping since it was guarded.
    uint64_t Repairs() const;

private:
    int entry_;
};

/// Times the handler restored a file's size in this process, over every mapping.
uint64_t MappingRepairs();

} // namespace platform
