// SPDX-License-Identifier: MIT
// Data shared by every process that uses a library, with the lifetime of a shared section:
// initial contents at the first attach, kept while any process is attached, set back to the
// initial contents when a process attaches after every earlier one is gone (also when they
// were killed).
#pragma once

#include <cstddef>
#include <memory>
#include <new>
#include <string>
#include <string_view>
#include <type_traits>

namespace platform {

/// Sets the initial contents of a section's payload, which arrives zero-filled.
using SectionInitialiser = void (*)(void *payload, size_t size, void *context);

/// One process's attachment to a named shared section in the runtime directory.
class SharedSection {
public:
    /// Attaches to section `name` (letters, digits, '-' and '_') with a payload of `size` bytes.
    /// The first attach after every holder has gone runs `init` (if any) on the zeroed payload
    /// before any other process can see it. Returns null when the runtime directory or the
    /// files cannot be used, or when the existing section has another size.
    static std::unique_ptr<SharedSection> Attach(std::string_view name, size_t size,
                                                 SectionInitialiser init = nullptr,
                                                 void *context = nullptr);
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
    /// True when this attach found no earlier holder and set the initial contents.
    bool WasReset() const { return reset_; }

private:
    SharedSection(int fd, void *mapping, size_t mappingSize, size_t size, bool reset);
    static std::unique_ptr<SharedSection> AttachIn(const std::string &dir, std::string_view name,
                                                   size_t size, SectionInitialiser init,
                                                   void *context, bool create);

    int fd_;
    void *mapping_;
    size_t mappingSize_;
    void *payload_;
    size_t size_;
    bool reset_;
};

/// A shared section holding one `T`, value-initialised (`T{}`) at the first attach. `T` must be
/// trivially destructible (it is never destroyed) and may hold a RobustMutex.
template <class T>
class SharedData {
    static_assert(std::is_trivially_destructible_v<T>, "shared data is never destroyed");
    static_assert(alignof(T) <= 64, "shared data is aligned to 64 bytes");

public:
    /// Attaches to section `name`; test with operator bool.
    static SharedData Attach(std::string_view name)
    {
        return SharedData(SharedSection::Attach(name, sizeof(T), &Construct, nullptr));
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

private:
    explicit SharedData(std::unique_ptr<SharedSection> section) : section_(std::move(section)) {}
    static void Construct(void *payload, size_t, void *) { new (payload) T{}; }

    std::unique_ptr<SharedSection> section_;
};

} // namespace platform
