// SPDX-License-Identifier: MIT
#include "platform/messaging/ring_file.h"

#include <cerrno>
#include <fcntl.h>
#include <sys/file.h>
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

int CreateExclusive(const std::string &path)
{
    // O_EXCL lets just one creator win: anything already at the path, even a dangling symlink,
    // fails with EEXIST.
    return open(path.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0600);
}

// Gives up at once when another open of the file holds the lock; only an interrupted call is
// repeated.
bool TryLockExclusive(int fd)
{
    int rc;
    do
        rc = flock(fd, LOCK_EX | LOCK_NB);
    while (rc != 0 && errno == EINTR);
    return rc == 0;
}

} // namespace

bool IsStaleRingFile(const std::string &path)
{
    // O_NONBLOCK keeps a FIFO at this path from hanging the open; S_ISREG then turns it down.
    int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK);
    if (fd < 0)
        return false;
    struct stat st {};
    // The lock is tried last, so only on a regular file of this user. flock belongs to the open
    // file, not the process, so a live queue of this same process counts as live too.
    bool stale = fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && st.st_uid == geteuid() &&
                 TryLockExclusive(fd);
    close(fd); // drops the lock again
    return stale;
}

std::unique_ptr<RingFile> RingFile::Create(const std::string &path)
{
    int fd = CreateExclusive(path);
    // Tried once more only: if another creator takes the path after the unlink, the second attempt
    // fails and the result is null.
    if (fd < 0 && errno == EEXIST && IsStaleRingFile(path)) {
        // Left by a queue whose owner is gone (its id came round again).
        unlink(path.c_str());
        fd = CreateExclusive(path);
    }
    if (fd < 0)
        return nullptr;
    size_t bytes = MessageRing::BytesFor(MessageRing::kCapacity);
    // Stays null when locking, sizing or mapping fails, so the cleanup below knows whether there
    // is anything to unmap.
    void *mapping = nullptr;
    if (TryLockExclusive(fd) && ftruncate(fd, static_cast<off_t>(bytes)) == 0)
        mapping = MapShared(fd, bytes);
    MessageRing ring =
        mapping ? MessageRing::Create(mapping, MessageRing::kCapacity) : MessageRing();
    if (!ring.IsValid()) {
        if (mapping != nullptr)
            munmap(mapping, bytes);
        unlink(path.c_str());
        close(fd);
        return nullptr;
    }
    return std::unique_ptr<RingFile>(new RingFile(fd, true, mapping, bytes, ring));
}

std::unique_ptr<RingFile> RingFile::Open(const std::string &path)
{
    int fd = open(path.c_str(), O_RDWR | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK);
    if (fd < 0)
        return nullptr;
    struct stat st {};
    void *mapping = nullptr;
    const size_t bytes = MessageRing::BytesFor(MessageRing::kCapacity);
    // The size must match exactly before mapping, since touching pages past a file's end raises
    // SIGBUS.
    if (fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && st.st_uid == geteuid() &&
        static_cast<size_t>(st.st_size) == bytes)
        mapping = MapShared(fd, bytes);
    if (mapping == nullptr) {
        close(fd);
        return nullptr;
    }
    MessageRing ring = MessageRing::Open(mapping, bytes, MessageRing::kCapacity);
    if (!ring.IsValid()) {
        // Unlike in Create, the file stays on disk: it belongs to its owner.
        munmap(mapping, bytes);
        close(fd);
        return nullptr;
    }
    return std::unique_ptr<RingFile>(new RingFile(fd, false, mapping, bytes, ring));
}

bool RingFile::IsDamaged() const
{
    struct stat st {};
    // The repair count comes first because a cut file may have its full size back by now, which
    // fstat alone would not show.
    return guard_.Repairs() != 0 || fstat(fd_, &st) != 0 ||
           static_cast<size_t>(st.st_size) != bytes_ ||
           !MessageRing::Open(mapping_, bytes_, ring_.Capacity()).IsValid();
}

bool RingFile::IsStillAt(const std::string &path) const
{
    struct stat mine {};
    struct stat there {};
    // Device and inode together name the file. The open descriptor keeps the inode from being
    // reused, so a new file at the path cannot match by chance.
    return owner_ && fstat(fd_, &mine) == 0 && lstat(path.c_str(), &there) == 0 &&
           mine.st_dev == there.st_dev && mine.st_ino == there.st_ino;
}

RingFile::~RingFile()
{
    // Unguarded first: the address range and the descriptor may be reused once they are freed.
    guard_.Stop();
    munmap(mapping_, bytes_);
    // For an owner this also drops the lock, so a file still at its path then counts as stale.
    close(fd_);
}

} // namespace platform
