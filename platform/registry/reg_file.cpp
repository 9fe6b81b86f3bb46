// SPDX-License-Identifier: MIT
#include "platform/registry/reg_file.h"

#include "platform/core/replace_file.h"
#include "platform/registry/config_dir.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>

namespace platform {

namespace {

RegStatus StatusFromErrno(int error)
{
    switch (error) {
    case EACCES:
    case EPERM:
    case EROFS:
    case ELOOP:
        return RegStatus::AccessDenied;
    default:
        return RegStatus::IoError;
    }
}

// The problem text for a call on `path` that failed with `error`, keeping the system's reason.
std::string Failed(const std::string &path, const char *what, int error)
{
    return path + ": " + what + ": " + std::strerror(error);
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

// An open directory, closed at the end of its scope.
class Directory {
public:
    Directory() = default;
    ~Directory()
    {
        if (fd_ >= 0)
            close(fd_);
    }
    Directory(const Directory &) = delete;
    Directory &operator=(const Directory &) = delete;

    int fd() const { return fd_; }
    const std::string &path() const { return path_; }
    void Adopt(int fd, std::string path)
    {
        if (fd_ >= 0)
            close(fd_);
        fd_ = fd;
        path_ = std::move(path);
    }

private:
    int fd_ = -1;
    std::string path_;
};

// Whether a file or directory may be trusted with settings: one of the effective user's own
// (root's too: a file another user controls must not steer root), not writable by everyone.
bool IsTrusted(const struct stat &st, const std::string &path, std::string *problem)
{
    if (st.st_uid != geteuid()) {
        *problem = path + ": belongs to user " + std::to_string(st.st_uid) + ", not to you (user " +
                   std::to_string(geteuid()) +
                   "); settings are only used from files and directories of your own";
        return false;
    }
    if ((st.st_mode & S_IWOTH) != 0) {
        *problem = path + ": anyone may write to it; run 'chmod o-w " + path + "'";
        return false;
    }
    return true;
}

RegStatus OpenDirectory(const std::string &path, Directory *dir, std::string *problem)
{
    const int fd = open(path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) {
        const int error = errno;
        *problem = Failed(path, "cannot be opened", error);
        return error == ENOENT ? RegStatus::NotFound : StatusFromErrno(error);
    }
    dir->Adopt(fd, path);
    struct stat st {};
    if (fstat(fd, &st) != 0) {
        const int error = errno;
        *problem = Failed(path, "cannot be examined", error);
        return StatusFromErrno(error);
    }
    return IsTrusted(st, path, problem) ? RegStatus::Ok : RegStatus::AccessDenied;
}

std::string BaseName(const std::string &path)
{
    return path.substr(path.rfind('/') + 1);
}

std::string DirName(const std::string &path)
{
    const size_t slash = path.rfind('/');
    return slash == 0 ? "/" : path.substr(0, slash);
}

// Where the bytes of a settings file live: in the configuration directory under its own name,
// or, for a symbolic link of one's own there, in the directory of the file it names.
struct Location {
    Directory dir;
    std::string name;
};

RegStatus Locate(const std::string &path, Location *where, std::string *problem)
{
    RegStatus status = OpenDirectory(DirName(path), &where->dir, problem);
    where->name = BaseName(path);
    if (status != RegStatus::Ok)
        return status;
    struct stat st {};
    if (fstatat(where->dir.fd(), where->name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) {
        const int error = errno;
        *problem = Failed(path, "cannot be examined", error);
        return error == ENOENT ? RegStatus::NotFound : StatusFromErrno(error);
    }
    if (!S_ISLNK(st.st_mode))
        return RegStatus::Ok;
    // A link a dotfile manager made: the file it names is the one to read and replace. (A
    // link's own mode means nothing; whose it is does.)
    if (st.st_uid != geteuid()) {
        *problem = path + ": a symbolic link of user " + std::to_string(st.st_uid) +
                   ", not yours; settings are only used from files and directories of your own";
        return RegStatus::AccessDenied;
    }
    char *real = realpath(path.c_str(), nullptr);
    if (real == nullptr) {
        char target[PATH_MAX] = {};
        const ssize_t length = readlink(path.c_str(), target, sizeof target - 1);
        *problem = path + ": a symbolic link to " +
                   (length > 0 ? std::string(target, static_cast<size_t>(length)) : "?") +
                   ", which does not exist; create that file or remove the link";
        return RegStatus::BadFile;
    }
    const std::string resolved = real;
    std::free(real);
    status = OpenDirectory(DirName(resolved), &where->dir, problem);
    where->name = BaseName(resolved);
    return status;
}

// Reads an open settings file whole, refusing anything but a regular file of one's own of
// bounded size.
RegStatus ReadRegularFile(int fd, const std::string &path, std::string *text, std::string *problem)
{
    const std::string tooLarge = path + ": larger than " + std::to_string(kMaxSettingsFileBytes) +
                                 " bytes, the most the store reads";
    struct stat st {};
    if (fstat(fd, &st) != 0) {
        const int error = errno;
        *problem = Failed(path, "cannot be examined", error);
        return StatusFromErrno(error);
    }
    if (!S_ISREG(st.st_mode)) {
        *problem = path + ": not a regular file";
        return RegStatus::BadFile;
    }
    if (!IsTrusted(st, path, problem))
        return RegStatus::AccessDenied;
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
            const int error = errno;
            *problem = Failed(path, "cannot be read", error);
            return StatusFromErrno(error);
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

// Reads the file at a location; NotFound when there is none.
RegStatus ReadAt(const Location &where, const std::string &path, std::string *text,
                 std::string *problem)
{
    // Non-blocking, so that a FIFO put in the file's place cannot hang the reader; never
    // through a link put there after the location was found.
    const int fd = openat(where.dir.fd(), where.name.c_str(),
                          O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC | O_NOFOLLOW);
    if (fd < 0) {
        const int error = errno;
        *problem = Failed(path, "cannot be opened", error);
        return error == ENOENT ? RegStatus::NotFound : StatusFromErrno(error);
    }
    const RegStatus status = ReadRegularFile(fd, path, text, problem);
    close(fd);
    return status;
}

RegStatus ParseInto(RegRoot root, const std::string &path, const std::string &text,
                    RegDocument *document, std::string *problem)
{
    std::string error;
    if (!RegDocument::Parse(text, root, document, &error)) {
        *problem = path + ": " + error;
        return RegStatus::BadFile;
    }
    return RegStatus::Ok;
}

// Loads, edits and replaces the file; the caller holds the store's lock.
RegStatus EditLocked(RegRoot root, const std::string &path,
                     const std::function<bool(RegDocument &)> &edit)
{
    std::string problem;
    Location where;
    RegStatus status = Locate(path, &where, &problem);
    if (status != RegStatus::Ok && status != RegStatus::NotFound)
        return status;
    // Only one writer of this file runs (the lock): temporary files are a killed writer's.
    RemoveStaleTemporaryFiles(where.dir.fd(), where.name);

    RegDocument document(root);
    std::string text;
    mode_t mode = 0644;
    if (status == RegStatus::Ok)
        status = ReadAt(where, path, &text, &problem);
    if (status == RegStatus::Ok) {
        status = ParseInto(root, path, text, &document, &problem);
        struct stat old {};
        if (fstatat(where.dir.fd(), where.name.c_str(), &old, AT_SYMLINK_NOFOLLOW) == 0)
            mode = old.st_mode & 07777;
    } else if (status == RegStatus::NotFound) {
        status = RegStatus::Ok;
    }
    if (status != RegStatus::Ok || !edit(document))
        return status;
    text = document.Text();
    // Never write what no read would accept.
    if (text.size() > kMaxSettingsFileBytes)
        return RegStatus::TooLarge;
    return ReplaceFileAt(where.dir.fd(), where.name, text, mode) ? RegStatus::Ok
                                                                 : StatusFromErrno(errno);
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
    Location where;
    RegStatus status = Locate(path, &where, problem);
    if (status == RegStatus::Ok)
        status = ReadAt(where, path, text, problem);
    if (status != RegStatus::Ok)
        text->clear();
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
    return ParseInto(root, SettingsFilePath(root), text, document, problem);
}

std::vector<std::string> UnusableSettingsProblems()
{
    std::vector<std::string> problems;
    for (const RegRoot root : {RegRoot::LocalMachine, RegRoot::CurrentUser}) {
        RegDocument document(root);
        std::string problem;
        if (LoadSettings(root, &document, &problem) != RegStatus::Ok &&
            std::find(problems.begin(), problems.end(), problem) == problems.end())
            problems.push_back(std::move(problem));
    }
    return problems;
}

RegStatus CheckSettingsLock(RegRoot root, std::string *problem)
{
    const std::string path = SettingsFilePath(root) + ".lock";
    struct stat st {};
    if (lstat(path.c_str(), &st) != 0)
        return RegStatus::Ok; // made at the first write
    if (!S_ISREG(st.st_mode)) {
        *problem = path + ": not a regular file (a link?); remove it";
        return RegStatus::AccessDenied;
    }
    return IsTrusted(st, path, problem) ? RegStatus::Ok : RegStatus::AccessDenied;
}

RegStatus EditSettings(RegRoot root, const std::function<bool(RegDocument &)> &edit)
{
    const std::string path = SettingsFilePath(root);
    if (path.empty())
        return RegStatus::IoError;
    if (const RegStatus made = MakeDirectories(ConfigDirectory()); made != RegStatus::Ok)
        return made;
    std::string problem;
    Directory config;
    if (const RegStatus opened = OpenDirectory(DirName(path), &config, &problem);
        opened != RegStatus::Ok)
        return opened;

    // The lock lives in a file of its own: the settings file is replaced by every write, so a
    // lock on it would be a lock on a file that is about to disappear. Never through a link.
    const std::string lockName = BaseName(path) + ".lock";
    const int lockFd = openat(config.fd(), lockName.c_str(),
                              O_RDWR | O_CREAT | O_NOFOLLOW | O_NOCTTY | O_CLOEXEC, 0600);
    if (lockFd < 0)
        return StatusFromErrno(errno);
    struct stat st {};
    if (fstat(lockFd, &st) != 0 || !S_ISREG(st.st_mode) ||
        !IsTrusted(st, path + ".lock", &problem)) {
        close(lockFd);
        return RegStatus::AccessDenied;
    }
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
