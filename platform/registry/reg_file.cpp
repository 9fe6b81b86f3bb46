#include "platform/registry/reg_file.h"

#include "platform/registry/config_dir.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdlib>

namespace platform {

namespace {

RegStatus StatusFromErrno(int error)
{
    switch (error) {
    case EACCES:
    case EPERM:
    case EROFS:
        return RegStatus::AccessDenied;
    default:
        return RegStatus::IoError;
    }
}

RegStatus MakeDirectories(const std::string &dir)
{
    for (size_t slash = dir.find('/', 1);; slash = dir.find('/', slash + 1)) {
        const std::string part = dir.substr(0, slash);
        if (mkdir(part.c_str(), 0700) != 0 && errno != EEXIST)
            return StatusFromErrno(errno);
        if (slash == std::string::npos)
            return RegStatus::Ok;
    }
}

bool WriteAll(int fd, const std::string &text)
{
    size_t done = 0;
    while (done < text.size()) {
        const ssize_t n = write(fd, text.data() + done, text.size() - done);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return false;
        done += static_cast<size_t>(n);
    }
    return true;
}

// The file a rename must replace: a symbolic link's target, so that a link a person made to
// keep the file elsewhere stays a link.
std::string ReplacementTarget(const std::string &path)
{
    struct stat st{};
    if (lstat(path.c_str(), &st) == 0 && S_ISLNK(st.st_mode)) {
        if (char *real = realpath(path.c_str(), nullptr)) {
            std::string target = real;
            std::free(real);
            return target;
        }
    }
    return path;
}

// Writes `text` to a new file beside `path`, with the old file's permissions, and renames it
// over `path`.
RegStatus ReplaceFile(const std::string &path, const std::string &text)
{
    const std::string target = ReplacementTarget(path);
    mode_t mode = 0644;
    struct stat old{};
    if (stat(target.c_str(), &old) == 0)
        mode = old.st_mode & 07777;

    std::string temporary = target + ".XXXXXX";
    const int fd = mkostemp(temporary.data(), O_CLOEXEC);
    if (fd < 0)
        return StatusFromErrno(errno);
    bool written = WriteAll(fd, text) && fchmod(fd, mode) == 0 && fsync(fd) == 0;
    const int writeError = errno;
    written = close(fd) == 0 && written;
    if (!written || rename(temporary.c_str(), target.c_str()) != 0) {
        const int error = written ? errno : writeError;
        unlink(temporary.c_str());
        return StatusFromErrno(error);
    }
    // Make the rename itself durable.
    const std::string dir = target.substr(0, target.rfind('/') + 1);
    const int dirFd = open(dir.empty() ? "." : dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dirFd >= 0) {
        fsync(dirFd);
        close(dirFd);
    }
    return RegStatus::Ok;
}

// Reads an open settings file whole, refusing anything but a regular file of bounded size.
RegStatus ReadRegularFile(int fd, std::string *text, std::string *problem)
{
    const std::string tooLarge = "larger than " + std::to_string(kMaxSettingsFileBytes) + " bytes";
    struct stat st{};
    if (fstat(fd, &st) != 0) {
        *problem = "cannot be examined";
        return StatusFromErrno(errno);
    }
    if (!S_ISREG(st.st_mode)) {
        *problem = "not a regular file";
        return RegStatus::BadFile;
    }
    if (static_cast<unsigned long long>(st.st_size) > kMaxSettingsFileBytes) {
        *problem = tooLarge;
        return RegStatus::BadFile;
    }
    // Read to the end rather than to st_size: the size can differ from what is there.
    size_t got = 0;
    text->resize(static_cast<size_t>(st.st_size) + 1);
    for (;;) {
        if (got == text->size()) {
            if (got > kMaxSettingsFileBytes)
                break;
            text->resize(std::min(2 * got, kMaxSettingsFileBytes + 1));
        }
        const ssize_t n = read(fd, text->data() + got, text->size() - got);
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0) {
            *problem = "cannot be read";
            return StatusFromErrno(errno);
        }
        if (n == 0)
            break;
        got += static_cast<size_t>(n);
    }
    if (got > kMaxSettingsFileBytes) {
        *problem = tooLarge;
        return RegStatus::BadFile;
    }
    text->resize(got);
    return RegStatus::Ok;
}

// Loads, edits and replaces the file; the caller holds the store's lock.
RegStatus EditLocked(RegRoot root, const std::string &path,
                     const std::function<bool(RegDocument &)> &edit)
{
    RegDocument document(root);
    std::string problem;
    if (const RegStatus loaded = LoadSettings(root, &document, &problem); loaded != RegStatus::Ok)
        return loaded;
    if (!edit(document))
        return RegStatus::Ok;
    return ReplaceFile(path, document.Text());
}

} // namespace

RegStatus ReadSettingsFile(RegRoot root, std::string *text, std::string *problem)
{
    text->clear();
    const std::string path = SettingsFilePath(root);
    if (path.empty()) {
        *problem = "no configuration directory: neither IRR_CONFIG_DIR nor a home directory";
        return RegStatus::IoError;
    }
    // Non-blocking, so that a FIFO put in the file's place cannot hang the reader.
    const int fd = open(path.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (fd < 0) {
        *problem = path + ": cannot be opened";
        return errno == ENOENT ? RegStatus::NotFound : StatusFromErrno(errno);
    }
    const RegStatus status = ReadRegularFile(fd, text, problem);
    close(fd);
    if (status != RegStatus::Ok) {
        text->clear();
        problem->insert(0, path + ": ");
    }
    return status;
}

RegStatus LoadSettings(RegRoot root, RegDocument *document, std::string *problem)
{
    std::string text;
    const RegStatus status = ReadSettingsFile(root, &text, problem);
    if (status == RegStatus::NotFound) {
        *document = RegDocument(root);
        return RegStatus::Ok;
    }
    if (status != RegStatus::Ok)
        return status;
    std::string error;
    if (!RegDocument::Parse(text, root, document, &error)) {
        *problem = SettingsFilePath(root) + ": " + error;
        return RegStatus::BadFile;
    }
    return RegStatus::Ok;
}

RegStatus EditSettings(RegRoot root, const std::function<bool(RegDocument &)> &edit)
{
    const std::string path = SettingsFilePath(root);
    if (path.empty())
        return RegStatus::IoError;
    if (const RegStatus made = MakeDirectories(ConfigDirectory()); made != RegStatus::Ok)
        return made;

    // The lock lives in a file of its own: the settings file is replaced by every write, so a
    // lock on it would be a lock on a file that is about to disappear.
    const std::string lockPath = path + ".lock";
    const int lockFd = open(lockPath.c_str(), O_RDWR | O_CREAT | O_NOCTTY | O_CLOEXEC, 0600);
    if (lockFd < 0)
        return StatusFromErrno(errno);
    while (flock(lockFd, LOCK_EX) != 0) {
        if (errno != EINTR) {
            close(lockFd);
            return RegStatus::IoError;
        }
    }
    const RegStatus status = EditLocked(root, path, edit);
    close(lockFd); // releases the lock
    return status;
}

} // namespace platform
