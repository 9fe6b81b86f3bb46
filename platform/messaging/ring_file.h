// A queue's ring as a file in the runtime directory, mapped shared.
#pragma once

#include "platform/messaging/message_ring.h"

#include <memory>
#include <string>

namespace platform {

/// A mapping of one ring file; unmapped when destroyed.
class RingFile {
public:
    /// Creates (replacing any old file) and maps a fresh ring at `path`; null on failure.
    static std::unique_ptr<RingFile> Create(const std::string &path, uint32_t capacity);
    /// Maps the existing ring at `path`, refusing files of another user and files that hold
    /// no ring; null on failure.
    static std::unique_ptr<RingFile> Open(const std::string &path);
    ~RingFile();
    RingFile(const RingFile &) = delete;
    RingFile &operator=(const RingFile &) = delete;

    /// The ring in the mapping.
    MessageRing &Ring() const { return *ring_; }

private:
    RingFile(void *mapping, size_t bytes, MessageRing *ring)
        : mapping_(mapping), bytes_(bytes), ring_(ring)
    {
    }

    void *mapping_;
    size_t bytes_;
    MessageRing *ring_;
};

} // namespace platform
