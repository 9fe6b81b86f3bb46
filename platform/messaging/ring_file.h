// SPDX-License-Identifier: MIT
// A queue's ring as a file in the runtime directory, mapped shared.
#pragma once

#include "platform/messaging/message_ring.h"
#include "platform/shared/mapping_guard.h"

#include <memory>
#include <string>
#include <sys/types.h>

namespace platform {

/// A mapping of one ring file; unmapped when destroyed.
class RingFile {
public:
    /// Creates and maps a fresh ring at `path` for its owner, who keeps an exclusive `flock` on
    /// it for as long as the object lives, so that others can tell a live queue's file from a
    /// stale one. A stale file in the way is removed; a live one is not (null). Null on failure.
    static std::unique_ptr<RingFile> Create(const std::string &path);
    /// Maps the existing ring at `path`, refusing files of another user and files that hold
    /// no ring of MessageRing::kCapacity entries; null on failure.
    static std::unique_ptr<RingFile> Open(const std::string &path);
    ~RingFile();
    RingFile(const RingFile &) = delete;
    RingFile &operator=(const RingFile &) = delete;

    /// The ring in the mapping.
    MessageRing Ring() const { return ring_; }
    /// Times the mapping lost pages to a file cut short by another process, and got them back
    /// as zeroes (see MappingGuard).
    uint64_t Repairs() const { return guard_.Repairs(); }
    /// Owner only: true when another process damaged the file: cut it short (pages of the
    /// mapping were lost and came back as zeroes), changed its size, or wrote over the ring's
    /// header. The owner then makes a new file.
    bool IsDamaged() const;
    /// True while the file at `path` is still the one mapped here (owner only: it keeps the
    /// descriptor).
    bool IsStillAt(const std::string &path) const;

private:
    RingFile(int fd, bool owner, void *mapping, size_t bytes, MessageRing ring)
        : fd_(fd), owner_(owner), mapping_(mapping), bytes_(bytes), ring_(ring),
          guard_(mapping, bytes, fd)
    {
    }

    int fd_; // kept open: the guard restores the file's size through it
    bool owner_;
    void *mapping_;
    size_t bytes_;
    MessageRing ring_;
    MappingGuard guard_;
};

/// True when the ring file at `path` belongs to no live queue: nobody holds its lock. A file
/// that cannot be opened counts as not stale.
bool IsStaleRingFile(const std::string &path);

} // namespace platform
