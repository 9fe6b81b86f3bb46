// SPDX-License-Identifier: MIT
#include "platform/shared/shared_section.h"

#include "platform/shared/runtime_dir.h"

#include <cerrno>
#include <cstdint>
#include <cstring>
#include <fcntl.h>
#include <string>
#include <sys/file.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

namespace platform {

namespace {

constexpr uint32_t kSectionMagic = 0x49525348; // "IRSH"
constexpr size_t kHeaderBytes = 64;

// Written at the head of the file; a section whose header does not match is never used.
struct SectionHeader {
    uint32_t magic;
    uint32_t headerBytes;
    uint64_t payloadSize;
};
static_assert(sizeof(SectionHeader) <= kHeaderBytes);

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

} // namespace

// The attach protocol. The data file carries a shared flock for each holder, released by the
// kernel when a holder exits however it exits. Attaches are serialised by an exclusive flock on
// a separate gate file; an attacher that can take the data file exclusively knows there is no
// holder left and sets the initial contents, then keeps a shared lock like everyone else.
std::unique_ptr<SharedSection> SharedSection::Attach(std::string_view name, size_t size,
                                                     SectionInitialiser init, void *context)
{
    if (!IsValidName(name) || size == 0)
        return nullptr;
    std::string dir = RuntimeDirectory();
    if (dir.empty())
        return nullptr;
    return AttachIn(dir, name, size, init, context, true);
}

std::unique_ptr<SharedSection> SharedSection::AttachExisting(std::string_view name, size_t size)
{
    if (!IsValidName(name) || size == 0)
        return nullptr;
    std::string dir = RuntimeDirectoryPath();
    std::string problem;
    if (PrepareRuntimeDirectory(dir, false, &problem) != RuntimeDirStatus::Usable)
        return nullptr;
    return AttachIn(dir, name, size, nullptr, nullptr, false);
}

std::unique_ptr<SharedSection> SharedSection::AttachIn(const std::string &dir,
                                                       std::string_view name, size_t size,
                                                       SectionInitialiser init, void *context,
                                                       bool create)
{
    std::string base = dir + "/" + std::string(name);

    FdCloser gate(OpenOwnedFile(base + ".gate", create));
    if (gate.Get() < 0 || Flock(gate.Get(), LOCK_EX) != 0)
        return nullptr;
    // The gate stays locked until `gate` closes at the end of this function.
    FdCloser data(OpenOwnedFile(base + ".data", create));
    if (data.Get() < 0)
        return nullptr;

    const size_t mappingSize = kHeaderBytes + (size + 63) / 64 * 64;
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

    struct stat st {};
    if (fstat(data.Get(), &st) != 0 || static_cast<size_t>(st.st_size) != mappingSize)
        return nullptr;
    void *mapping = mmap(nullptr, mappingSize, PROT_READ | PROT_WRITE, MAP_SHARED, data.Get(), 0);
    if (mapping == MAP_FAILED)
        return nullptr;
    auto *header = static_cast<SectionHeader *>(mapping);

    if (first) {
        if (init != nullptr)
            init(static_cast<char *>(mapping) + kHeaderBytes, size, context);
        header->headerBytes = kHeaderBytes;
        header->payloadSize = size;
        header->magic = kSectionMagic; // written last, once the contents are complete
        // Converting to shared is not atomic, but no attacher can come between: we hold the gate.
        if (Flock(data.Get(), LOCK_SH) != 0) {
            munmap(mapping, mappingSize);
            return nullptr;
        }
    } else if (header->magic != kSectionMagic || header->headerBytes != kHeaderBytes ||
               header->payloadSize != size) {
        munmap(mapping, mappingSize);
        return nullptr;
    }
    return std::unique_ptr<SharedSection>(
        new SharedSection(data.Release(), mapping, mappingSize, size, first));
}

SharedSection::SharedSection(int fd, void *mapping, size_t mappingSize, size_t size, bool reset)
    : fd_(fd), mapping_(mapping), mappingSize_(mappingSize),
      payload_(static_cast<char *>(mapping) + kHeaderBytes), size_(size), reset_(reset)
{
}

SharedSection::~SharedSection()
{
    munmap(mapping_, mappingSize_);
    close(fd_);
}

} // namespace platform
