// SPDX-License-Identifier: MIT
#include "platform/core/replace_file.h"

#include <cerrno>
#include <cstdio>
#include <dirent.h>
#include <fcntl.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <unistd.h>

namespace platform {

namespace {

// Replaces a file by writing a sibling temporary file and renaming it over the old one, so a
// reader opening the name finds either the old contents or the complete new ones. ReplaceFileAt
// takes a name from TemporaryName, fills the file through WriteAll and syncs it before the rename.
// A writer killed in between leaves its temporary behind, which RemoveStaleTemporaryFiles later
// recognises with IsTemporaryFileName. Maker and recogniser share the mark and digit count here,
// so both must follow one name format.
constexpr std::string_view kTemporaryMark = ".tmp-";
// Two digits for each random byte: 16 digits come from 8 bytes.
constexpr size_t kRandomDigits = 16;

std::string TemporaryName(const std::string &base)
{
    unsigned char random[kRandomDigits / 2] = {};
    size_t got = 0;
    while (got < sizeof random) {
        // May deliver fewer bytes than asked or be interrupted by a signal, hence the loop.
        ssize_t n = getrandom(random + got, sizeof random - got, 0);
        if (n > 0)
            got += static_cast<size_t>(n);
        else if (errno != EINTR)
            break;
    }
    std::string name = base + std::string(kTemporaryMark);
    for (unsigned char byte : random) {
        char digits[3];
        // Lower case and zero-padded, as IsTemporaryFileName expects: byte 10 becomes "0a".
        std::snprintf(digits, sizeof digits, "%02x", byte);
        name += digits;
    }
    return name;
}

bool WriteAll(int fd, std::string_view bytes)
{
    size_t done = 0;
    while (done < bytes.size()) {
        // A write may take only part of the bytes; the next round continues after those already
        // written.
        const ssize_t n = write(fd, bytes.data() + done, bytes.size() - done);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return false;
        done += static_cast<size_t>(n);
    }
    return true;
}

} // namespace

bool IsTemporaryFileName(std::string_view name, std::string_view base)
{
    // The exact length comes first, so the substr calls below stay in range. For base "settings"
    // it is 8 + 5 + 16 = 29.
    if (name.size() != base.size() + kTemporaryMark.size() + kRandomDigits ||
        name.substr(0, base.size()) != base ||
        name.substr(base.size(), kTemporaryMark.size()) != kTemporaryMark)
        return false;
    for (char c : name.substr(base.size() + kTemporaryMark.size())) {
        if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f')))
            return false;
    }
    return true;
}

bool ReplaceFileAt(int dirFd, const std::string &base, std::string_view bytes, mode_t mode)
{
    int fd = -1;
    std::string temporary;
    // A name someone guessed and planted is simply another name: try a fresh one.
    for (int attempt = 0; attempt < 8 && fd < 0; ++attempt) {
        temporary = TemporaryName(base);
        fd = openat(dirFd, temporary.c_str(),
                    O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_NOCTTY | O_CLOEXEC, 0600);
        // Only a name collision is worth another attempt; other errors would just repeat.
        if (fd < 0 && errno != EEXIST)
            return false;
    }
    if (fd < 0)
        return false;
    // The file stays 0600 until its contents are complete; fchmod then sets the mode unaffected by
    // the umask.
    bool written = WriteAll(fd, bytes) && fchmod(fd, mode) == 0 && fsync(fd) == 0;
    int error = errno;
    // close() stands first so that the descriptor is released even after a failed write.
    written = close(fd) == 0 && written;
    if (written && renameat(dirFd, temporary.c_str(), dirFd, base.c_str()) == 0) {
        fsync(dirFd); // makes the rename itself durable
        return true;
    }
    if (written)
        error = errno;
    unlinkat(dirFd, temporary.c_str(), 0);
    errno = error;
    return false;
}

void RemoveStaleTemporaryFiles(int dirFd, const std::string &base)
{
    // A separate open, because closedir() also closes the descriptor given to fdopendir(); the
    // caller's dirFd stays open and its read position unmoved.
    int listingFd = openat(dirFd, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    DIR *listing = listingFd >= 0 ? fdopendir(listingFd) : nullptr;
    if (listing == nullptr) {
        if (listingFd >= 0)
            close(listingFd);
        return;
    }
    while (dirent *entry = readdir(listing)) {
        struct stat st {};
        if (IsTemporaryFileName(entry->d_name, base) &&
            fstatat(dirFd, entry->d_name, &st, AT_SYMLINK_NOFOLLOW) == 0 && S_ISREG(st.st_mode) &&
            st.st_uid == geteuid())
            unlinkat(dirFd, entry->d_name, 0);
    }
    closedir(listing);
}

} // namespace platform
