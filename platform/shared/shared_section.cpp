// SPDX-License-Identifier: MIT
#include "platform/shared/shared_section.h"

#include "platform/core/log.h"
#include "platform/shared/runtime_dir.h"

#include <cerrno>
#include <chrono>
#include <cstdint>
#include <cstring>
#include <ctime>
#include <fcntl.h>
#include <memory>
#include <string>
#include <sys/file.h>
#include <sys/mman.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

namespace platform {

namespace {

constexpr uint32_t kSectionMagic = 0x49525348; // "IRSH"
constexpr uint32_t kSectionVersion = 1;
constexpr size_t kHeaderBytes = 64;
// How long a check waits for the gate (an attach in progress) before it tries another time.
constexpr auto kGateWait = std::chrono::milliseconds(1000);

// Written at the head of the file; a section whose header does not match is never used as it
// is. Other processes may write it at any moment (a rebuild, or damage), so it is read through
// atomics.
struct SectionHeader {
    std::atomic<uint32_t> magic;
    std::atomic<uint32_t> headerBytes;
    std::atomic<uint64_t> payloadSize;
    std::atomic<uint32_t> version;
    std::atomic<uint32_t> unused;
    std::atomic<uint64_t> stamp; ///< set afresh at every build; never 0
};
static_assert(sizeof(SectionHeader) <= kHeaderBytes);
static_assert(std::atomic<uint64_t>::is_always_lock_free);

std::atomic<uint64_t> rebuilds{0};

size_t MappingSizeFor(uint64_t payloadSize)
{
    return kHeaderBytes + (payloadSize + 63) / 64 * 64;
}

uint64_t NewStamp()
{
    uint64_t stamp = 0;
    if (getrandom(&stamp, sizeof stamp, GRND_NONBLOCK) != sizeof stamp) {
        timespec now{};
        clock_gettime(CLOCK_MONOTONIC, &now);
        stamp = (static_cast<uint64_t>(now.tv_nsec) << 20) ^ static_cast<uint64_t>(getpid());
    }
    return stamp != 0 ? stamp : 1;
}

bool IsValidName(std::string_view name)
{
    if (name.empty() || name.size() > 64)
        return false;
    for (char c : name) {
        bool ok = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
                  c == '-' || c == '_';
        if (!ok)
            return false;
    }
    return true;
}

int OpenOwnedFile(const std::string &path, bool create)
{
    int fd = open(path.c_str(), O_RDWR | O_CLOEXEC | O_NOFOLLOW | (create ? O_CREAT : 0), 0600);
    if (fd < 0)
        return -1;
    struct stat st {};
    if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || st.st_uid != geteuid()) {
        close(fd);
        return -1;
    }
    return fd;
}

int Flock(int fd, int operation)
{
    int rc;
    do
        rc = flock(fd, operation);
    while (rc != 0 && errno == EINTR);
    return rc;
}

// An exclusive lock on the gate, given up after a while: an attacher stopped while it holds the
// gate must not hold up a process that only checks its section.
bool LockGateFor(int fd, std::chrono::milliseconds wait)
{
    const auto deadline = std::chrono::steady_clock::now() + wait;
    for (;;) {
        if (Flock(fd, LOCK_EX | LOCK_NB) == 0)
            return true;
        if (errno != EWOULDBLOCK || std::chrono::steady_clock::now() >= deadline)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
}

// Closes a descriptor at the end of a scope.
class FdCloser {
public:
    explicit FdCloser(int fd) : fd_(fd) {}
    ~FdCloser()
    {
        if (fd_ >= 0)
            close(fd_);
    }
    FdCloser(const FdCloser &) = delete;
    FdCloser &operator=(const FdCloser &) = delete;
    int Get() const { return fd_; }
    int Release()
    {
        int fd = fd_;
        fd_ = -1;
        return fd;
    }

private:
    int fd_;
};

// What is wrong with a header (null: nothing) for a payload of `size` bytes. `otherLayout` is
// set when the header is sound but made by a build with another layout, which is not damage:
// that build's processes are using it.
const char *HeaderProblem(const SectionHeader &header, size_t size, bool *otherLayout)
{
    *otherLayout = false;
    if (header.magic.load(std::memory_order_acquire) != kSectionMagic)
        return "its header is not a section's";
    if (header.headerBytes.load(std::memory_order_relaxed) != kHeaderBytes)
        return "its header has a wrong length";
    if (header.version.load(std::memory_order_relaxed) != kSectionVersion ||
        header.payloadSize.load(std::memory_order_relaxed) != size) {
        *otherLayout = true;
        return "it is held by a build with another layout";
    }
    if (header.stamp.load(std::memory_order_relaxed) == 0)
        return "its header has no build stamp";
    return nullptr;
}

// Stores `bytes` into the mapping word by word, atomically: threads of this process may be
// reading the section through its atomics while a damaged one is rebuilt, and a plain memset
// or construction over them would be a data race.
void StoreWords(void *to, const void *from, size_t bytes)
{
    auto *words = static_cast<uint64_t *>(to);
    const auto *source = static_cast<const unsigned char *>(from);
    for (size_t n = 0; n < bytes / sizeof(uint64_t); ++n) {
        uint64_t word = 0;
        if (source != nullptr)
            std::memcpy(&word, source + n * sizeof word, sizeof word);
        std::atomic_ref<uint64_t>(words[n]).store(word, std::memory_order_relaxed);
    }
}

// Lays out the initial contents over whatever the mapping holds; the header last, so that a
// process that looks meanwhile sees a section being made. The contents are made in a private
// buffer first (zeroed, then initialised) and copied in by atomic stores, so that a rebuild
// under readers of this process stays within the memory model. The caller holds the gate.
uint64_t Build(void *mapping, size_t mappingSize, size_t size, SectionInitialiser init,
               void *context)
{
    auto *header = static_cast<SectionHeader *>(mapping);
    header->magic.store(0, std::memory_order_seq_cst);
    char *payload = static_cast<char *>(mapping) + kHeaderBytes;
    const size_t payloadBytes = mappingSize - kHeaderBytes; // a multiple of 64
    if (init != nullptr) {
        // Rare (a first attach or a repair): the allocation is not on any hot path.
        auto contents = std::make_unique<uint64_t[]>(payloadBytes / sizeof(uint64_t));
        init(contents.get(), size, context);
        StoreWords(payload, contents.get(), payloadBytes);
    } else {
        StoreWords(payload, nullptr, payloadBytes);
    }
    const uint64_t stamp = NewStamp();
    header->headerBytes.store(kHeaderBytes, std::memory_order_relaxed);
    header->payloadSize.store(size, std::memory_order_relaxed);
    header->version.store(kSectionVersion, std::memory_order_relaxed);
    header->stamp.store(stamp, std::memory_order_relaxed);
    // Pairs with the acquire load in HeaderProblem: the contents are complete before it.
    header->magic.store(kSectionMagic, std::memory_order_release);
    return stamp;
}

void LogRebuilt(const std::string &base, const char *why)
{
    const uint64_t count = rebuilds.fetch_add(1, std::memory_order_relaxed) + 1;
    Log(LogCategory::Shared, LogLevel::Warning,
        "%s.data was damaged (%s): rebuilt with its initial contents, as for a first attach; "
        "%llu shared sections rebuilt by this process",
        base.c_str(), why, static_cast<unsigned long long>(count));
}

} // namespace

// The attach protocol. The data file carries a shared flock for each holder, released by the
// kernel when a holder exits however it exits. Attaches are serialised by an exclusive flock on
// a separate gate file; an attacher that can take the data file exclusively knows there is no
// holder left and sets the initial contents, then keeps a shared lock like everyone else.
std::unique_ptr<SharedSection> SharedSection::Attach(std::string_view name, size_t size,
                                                     SectionInitialiser init, void *context,
                                                     SectionValidator validate)
{
    if (!IsValidName(name) || size == 0)
        return nullptr;
    std::string dir = RuntimeDirectory();
    if (dir.empty())
        return nullptr;
    return AttachIn(dir, name, size, init, context, validate, true);
}

std::unique_ptr<SharedSection> SharedSection::AttachExisting(std::string_view name, size_t size)
{
    if (!IsValidName(name) || size == 0)
        return nullptr;
    std::string dir = RuntimeDirectoryPath();
    std::string problem;
    if (PrepareRuntimeDirectory(dir, false, &problem) != RuntimeDirStatus::Usable)
        return nullptr;
    return AttachIn(dir, name, size, nullptr, nullptr, nullptr, false);
}

std::unique_ptr<SharedSection> SharedSection::AttachIn(const std::string &dir,
                                                       std::string_view name, size_t size,
                                                       SectionInitialiser init, void *context,
                                                       SectionValidator validate, bool create)
{
    std::string base = dir + "/" + std::string(name);

    FdCloser gate(OpenOwnedFile(base + ".gate", create));
    if (gate.Get() < 0 || Flock(gate.Get(), LOCK_EX) != 0)
        return nullptr;
    // The gate stays locked until `gate` closes at the end of this function.
    FdCloser data(OpenOwnedFile(base + ".data", create));
    if (data.Get() < 0)
        return nullptr;

    const size_t mappingSize = MappingSizeFor(size);
    bool first = Flock(data.Get(), LOCK_EX | LOCK_NB) == 0;
    if (first && !create)
        return nullptr; // nobody holds it: what it holds is an earlier generation's
    if (first) {
        // No holder left: start from zeroes, whatever an earlier generation left behind.
        if (ftruncate(data.Get(), 0) != 0 ||
            ftruncate(data.Get(), static_cast<off_t>(mappingSize)) != 0)
            return nullptr;
    } else if (errno != EWOULDBLOCK || Flock(data.Get(), LOCK_SH) != 0) {
        return nullptr;
    }

    // The size is looked at before anything is mapped: a page beyond the end of the file must
    // never be touched. A header read from a file of another size tells whether a build of
    // another layout holds it.
    struct stat st {};
    if (fstat(data.Get(), &st) != 0)
        return nullptr;
    const char *damage = nullptr;
    if (static_cast<size_t>(st.st_size) != mappingSize) {
        SectionHeader header{};
        if (st.st_size >= static_cast<off_t>(sizeof header) &&
            pread(data.Get(), &header, sizeof header, 0) == static_cast<ssize_t>(sizeof header)) {
            bool otherLayout = false;
            HeaderProblem(header, static_cast<size_t>(header.payloadSize.load()), &otherLayout);
            if (!otherLayout &&
                MappingSizeFor(header.payloadSize.load()) == static_cast<size_t>(st.st_size) &&
                header.magic.load() == kSectionMagic && header.payloadSize.load() != size) {
                Log(LogCategory::Shared, LogLevel::Warning,
                    "%s.data is held by a build with another layout (%llu bytes, not %zu)",
                    base.c_str(), static_cast<unsigned long long>(header.payloadSize.load()), size);
                return nullptr;
            }
        }
        damage = st.st_size < static_cast<off_t>(mappingSize) ? "its file was cut short"
                                                              : "its file has a wrong size";
        if (!create || ftruncate(data.Get(), static_cast<off_t>(mappingSize)) != 0) {
            Log(LogCategory::Shared, LogLevel::Warning, "%s.data is damaged (%s)", base.c_str(),
                damage);
            return nullptr;
        }
    }
    void *mapping = mmap(nullptr, mappingSize, PROT_READ | PROT_WRITE, MAP_SHARED, data.Get(), 0);
    if (mapping == MAP_FAILED)
        return nullptr;
    auto *header = static_cast<SectionHeader *>(mapping);
    if (!first && damage == nullptr) {
        bool otherLayout = false;
        damage = HeaderProblem(*header, size, &otherLayout);
        if (damage == nullptr && validate != nullptr &&
            !validate(static_cast<char *>(mapping) + kHeaderBytes, size))
            damage = "its contents make no sense";
        if (damage != nullptr && (otherLayout || !create)) {
            Log(LogCategory::Shared, LogLevel::Warning, "%s.data: %s", base.c_str(), damage);
            munmap(mapping, mappingSize);
            return nullptr;
        }
    }
    uint64_t stamp = header->stamp.load(std::memory_order_relaxed);
    if (first || damage != nullptr) {
        stamp = Build(mapping, mappingSize, size, init, context);
        if (damage != nullptr)
            LogRebuilt(base, damage);
    }
    if (first && Flock(data.Get(), LOCK_SH) != 0) {
        // Converting to shared is not atomic, but no attacher can come between: we hold the gate.
        munmap(mapping, mappingSize);
        return nullptr;
    }
    return std::unique_ptr<SharedSection>(new SharedSection(
        std::move(base), data.Release(), mapping, mappingSize, size, first || damage != nullptr,
        !first && damage != nullptr, stamp, init, context, validate));
}

SharedSection::SharedSection(std::string base, int fd, void *mapping, size_t mappingSize,
                             size_t size, bool reset, bool rebuilt, uint64_t stamp,
                             SectionInitialiser init, void *context, SectionValidator validate)
    : base_(std::move(base)), fd_(fd), mapping_(mapping), mappingSize_(mappingSize),
      payload_(static_cast<char *>(mapping) + kHeaderBytes), size_(size), reset_(reset),
      rebuilt_(rebuilt), init_(init), context_(context), validate_(validate),
      guard_(mapping, mappingSize, fd), stamp_(stamp), repairsSeen_(0)
{
}

SharedSection::~SharedSection()
{
    // Unguarded first: the address range and the descriptor may be reused once they are freed.
    guard_.Stop();
    munmap(mapping_, mappingSize_);
    close(fd_);
}

bool SharedSection::LooksIntact() const
{
    const auto *header = static_cast<const SectionHeader *>(mapping_);
    return header->magic.load(std::memory_order_acquire) == kSectionMagic &&
           header->stamp.load(std::memory_order_relaxed) ==
               stamp_.load(std::memory_order_relaxed) &&
           guard_.Repairs() == repairsSeen_.load(std::memory_order_relaxed) &&
           (validate_ == nullptr || validate_(payload_, size_));
}

SectionCheck SharedSection::Check()
{
    auto *header = static_cast<SectionHeader *>(mapping_);
    // What is wrong, as far as this process can tell; null when nothing is.
    const auto problem = [&](uint64_t repairs, bool *rebuiltElsewhere) -> const char * {
        *rebuiltElsewhere = false;
        struct stat st {};
        if (fstat(fd_, &st) != 0 || static_cast<size_t>(st.st_size) != mappingSize_)
            return static_cast<size_t>(st.st_size) < mappingSize_ ? "its file was cut short"
                                                                  : "its file has a wrong size";
        bool otherLayout = false;
        if (const char *why = HeaderProblem(*header, size_, &otherLayout))
            return why;
        if (header->stamp.load(std::memory_order_relaxed) !=
            stamp_.load(std::memory_order_relaxed)) {
            *rebuiltElsewhere = true;
            return nullptr;
        }
        if (repairs != repairsSeen_.load(std::memory_order_relaxed))
            return "its file was cut short, and pages were lost";
        if (validate_ != nullptr && !validate_(payload_, size_))
            return "its contents make no sense";
        return nullptr;
    };

    bool elsewhere = false;
    if (problem(guard_.Repairs(), &elsewhere) == nullptr && !elsewhere)
        return SectionCheck::Intact;

    // Serialised with attaches and with the checks of other processes, which may be rebuilding.
    FdCloser gate(OpenOwnedFile(base_ + ".gate", false));
    if (gate.Get() < 0 || !LockGateFor(gate.Get(), kGateWait))
        return SectionCheck::Failed;
    const uint64_t repairs = guard_.Repairs();
    const char *why = problem(repairs, &elsewhere);
    if (why != nullptr) {
        struct stat st {};
        if (fstat(fd_, &st) != 0 || (static_cast<size_t>(st.st_size) != mappingSize_ &&
                                     ftruncate(fd_, static_cast<off_t>(mappingSize_)) != 0))
            return SectionCheck::Failed;
        stamp_.store(Build(mapping_, mappingSize_, size_, init_, context_),
                     std::memory_order_relaxed);
        LogRebuilt(base_, why);
    } else {
        stamp_.store(header->stamp.load(std::memory_order_relaxed), std::memory_order_relaxed);
    }
    repairsSeen_.store(repairs, std::memory_order_relaxed);
    return SectionCheck::Rebuilt;
}

} // namespace platform
