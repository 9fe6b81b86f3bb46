#include "platform/messaging/ring_file.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

namespace platform {

namespace {

void *MapShared(int fd, size_t bytes)
{
    void *mapping = mmap(nullptr, bytes, PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
    return mapping == MAP_FAILED ? nullptr : mapping;
}

} // namespace

std::unique_ptr<RingFile> RingFile::Create(const std::string &path, uint32_t capacity)
{
    unlink(path.c_str());
    int fd = open(path.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (fd < 0)
        return nullptr;
    size_t bytes = MessageRing::BytesFor(capacity);
    void *mapping = ftruncate(fd, static_cast<off_t>(bytes)) == 0 ? MapShared(fd, bytes) : nullptr;
    close(fd);
    if (mapping == nullptr)
        return nullptr;
    MessageRing *ring = MessageRing::Create(mapping, capacity);
    if (ring == nullptr) {
        munmap(mapping, bytes);
        return nullptr;
    }
    return std::unique_ptr<RingFile>(new RingFile(mapping, bytes, ring));
}

std::unique_ptr<RingFile> RingFile::Open(const std::string &path)
{
    int fd = open(path.c_str(), O_RDWR | O_CLOEXEC | O_NOFOLLOW);
    if (fd < 0)
        return nullptr;
    struct stat st {};
    void *mapping = nullptr;
    size_t bytes = 0;
    if (fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && st.st_uid == geteuid() && st.st_size > 0) {
        bytes = static_cast<size_t>(st.st_size);
        mapping = MapShared(fd, bytes);
    }
    close(fd);
    if (mapping == nullptr)
        return nullptr;
    MessageRing *ring = MessageRing::Open(mapping, bytes);
    if (ring == nullptr) {
        munmap(mapping, bytes);
        return nullptr;
    }
    return std::unique_ptr<RingFile>(new RingFile(mapping, bytes, ring));
}

RingFile::~RingFile()
{
    munmap(mapping_, bytes_);
}

} // namespace platform
