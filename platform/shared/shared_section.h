// SPDX-License-Identifier: MIT
// Data shared by every process that uses a library, with the lifetime of a shared section:
// initial contents at the first attach, kept while any process is attached, set back to the
// initial contents when a process attaches after every earlier one is gone (also when they
// were killed).
#pragma once

#include "platform/shared/mapping_guard.h"

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <new>
#include <string>
#include <string_view>
#include <type_traits>

namespace platform {

/// Sets the initial contents of a section's payload, which arrives zero-filled.
using SectionInitialiser = void (*)(void *payload, size_t size, void *context);
/// Tells whether a payload that other processes hold is still sound enough to use (its locks,
/// counts and indexes within their bounds). Runs without the payload's lock; null: always.
using SectionValidator = bool (*)(const void *payload, size_t size);

/// What SharedSection::Check found.
enum class SectionCheck {
    Intact,  ///< as this process left it
    Rebuilt, ///< it was damaged and holds the initial contents again (rebuilt here or by
             ///< another process since this one last looked): what this process had registered
             ///< in it is gone and must be registered again
    Failed,  ///< damaged, and it could not be rebuilt now (the gate stayed busy): try later
};

/// One process's attachment to a named shared section in the runtime directory.
class SharedSection {
public:
    /// Attaches to section `name` (letters, digits, '-' and '_') with a payload of `size` bytes.
    /// The first attach after every holder has gone runs `init` (if any) on the zeroed payload
    /// before any other process can see it. A section that others hold but that is damaged
    /// (its file cut short, its header or, by `validate`, its payload unsound) is rebuilt the
    /// same way, and the log says so. Returns null when the runtime directory or the files
    /// cannot be used, or when the existing section is held by a build of another layout; the
    /// log says which.
    static std::unique_ptr<SharedSection> Attach(std::string_view name, size_t size,
                                                 SectionInitialiser init = nullptr,
                                                 void *context = nullptr,
                                                 SectionValidator validate = nullptr);
    /// Attaches to section `name` only when other processes hold it now; creates and resets
    /// nothing (not even the runtime directory). Null otherwise.
    static std::unique_ptr<SharedSection> AttachExisting(std::string_view name, size_t size);

    /// Detaches; the contents stay for the other holders.
    ~SharedSection();
    SharedSection(const SharedSection &) = delete;
    SharedSection &operator=(const SharedSection &) = delete;

    /// The payload, aligned to 64 bytes, valid until this object is destroyed.
    void *Data() const { return payload_; }
    /// Size of the payload as asked for at attach.
    size_t Size() const { return size_; }
    /// True when this attach set the initial contents: it found no earlier holder, or a
    /// damaged section that it rebuilt.
    bool WasReset() const { return reset_; }
    /// True when this attach found the section held by others but damaged, and rebuilt it:
    /// what they had registered in it is gone.
    bool WasRebuilt() const { return rebuilt_; }

    /// A quick look, for paths that make no system call (the tick): true while the header is
    /// the one this process knows, no page was lost to a file cut short and the validator (if
    /// any) finds the payload sound. False means Check() has work to do.
    bool LooksIntact() const;

    /// Looks whether the section is still the one this process attached to or last rebuilt:
    /// its file at its size, its header, the payload by the validator, and no page lost to a
    /// file cut short (see MappingGuard). A damaged section is rebuilt in place, the way a
    /// missing one is made, and counted in the log. A system call and a few loads: for opens,
    /// closes and wake-ups, not for every access. Any thread.
    SectionCheck Check();

private:
    SharedSection(std::string base, int fd, void *mapping, size_t mappingSize, size_t size,
                  bool reset, bool rebuilt, uint64_t stamp, SectionInitialiser init, void *context,
                  SectionValidator validate);
    static std::unique_ptr<SharedSection> AttachIn(const std::string &dir, std::string_view name,
                                                   size_t size, SectionInitialiser init,
                                                   void *context, SectionValidator validate,
                                                   bool create);

    const std::string base_; // the files' path without ".gate" or ".data"
    int fd_;
    void *mapping_;
    size_t mappingSize_;
    void *payload_;
    size_t size_;
    bool reset_;
    bool rebuilt_;
    SectionInitialiser init_;
    void *context_;
    SectionValidator validate_;
    MappingGuard guard_;
    std::atomic<uint64_t> stamp_;       // the build this process knows
    std::atomic<uint64_t> repairsSeen_; // the guard's repairs it has answered
};

/// A shared section holding one `T`, value-initialised (`T{}`) at the first attach. `T` must be
/// trivially destructible (it is never destroyed) and may hold a RobustMutex.
template <class T>
class SharedData {
    static_assert(std::is_trivially_destructible_v<T>, "shared data is never destroyed");
    static_assert(alignof(T) <= 64, "shared data is aligned to 64 bytes");

public:
    /// Attaches to section `name`; test with operator bool. `validate` as for SharedSection.
    static SharedData Attach(std::string_view name, SectionValidator validate = nullptr)
    {
        return SharedData(SharedSection::Attach(name, sizeof(T), &Construct, nullptr, validate));
    }
    /// Attaches to section `name` only when other processes hold it; creates nothing.
    static SharedData AttachExisting(std::string_view name)
    {
        return SharedData(SharedSection::AttachExisting(name, sizeof(T)));
    }

    SharedData() = default;
    /// True when attached.
    explicit operator bool() const { return section_ != nullptr; }
    /// The shared object.
    T *get() const { return section_ ? static_cast<T *>(section_->Data()) : nullptr; }
    /// The shared object.
    T *operator->() const { return get(); }
    /// The shared object.
    T &operator*() const { return *get(); }
    /// True when this attach set the initial contents.
    bool WasReset() const { return section_ && section_->WasReset(); }
    /// True when this attach rebuilt a damaged section that others held.
    bool WasRebuilt() const { return section_ && section_->WasRebuilt(); }
    /// See SharedSection::Check; Failed when not attached.
    SectionCheck Check() const { return section_ ? section_->Check() : SectionCheck::Failed; }
    /// See SharedSection::LooksIntact; true when not attached.
    bool LooksIntact() const { return !section_ || section_->LooksIntact(); }

private:
    explicit SharedData(std::unique_ptr<SharedSection> section) : section_(std::move(section)) {}
    static void Construct(void *payload, size_t, void *) { new (payload) T{}; }

    std::unique_ptr<SharedSection> section_;
};

} // namespace platform
