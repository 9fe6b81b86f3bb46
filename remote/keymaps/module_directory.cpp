// SPDX-License-Identifier: MIT
#include "remote/keymaps/module_directory.h"

#include <cerrno>
#include <dlfcn.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace ravonel {

// Opens `path` for reading only when it is a regular file. The open itself never blocks (a
// FIFO would wait for a writer for ever, with the process's attach stuck in it) and never takes
// a terminal as the controlling one; anything that is not a regular file is closed again and
// answered as a file that cannot be opened: EISDIR for a directory, EINVAL for the rest.
int OpenRegularFile(const char *path)
{
    int fd = open(path, O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY);
    if (fd < 0)
        return -1;
    struct stat status {};
    int error = 0;
    if (fstat(fd, &status) != 0)
        error = errno;
    else if (!S_ISREG(status.st_mode))
        error = S_ISDIR(status.st_mode) ? EISDIR : EINVAL;
    else if (int flags = fcntl(fd, F_GETFL);
             flags < 0 || fcntl(fd, F_SETFL, flags & ~O_NONBLOCK) != 0)
        error = errno; // reads of a regular file ignore the flag, but nothing else is promised
    if (error != 0) {
        close(fd);
        errno = error;
        return -1;
    }
    return fd;
}

std::string ModuleDirectory()
{
    // dladdr on a function of this library gives the path it was loaded from, of any length.
    Dl_info info{};
    if (dladdr(reinterpret_cast<void *>(&ModuleDirectory), &info) == 0 || !info.dli_fname)
        return {};
    std::string path(info.dli_fname);
    size_t slash = path.rfind('/');
    if (slash == std::string::npos)
        return {};
    return path.substr(0, slash + 1);
}

int OpenInModuleDirectory(std::string_view directory, std::string_view name, std::string *openedIn)
{
    std::string path(directory);
    if (!path.empty() && path.back() != '/')
        path += '/';
    const size_t base = path.size();
    path += name;
    int fd = OpenRegularFile(path.c_str());
    if (fd < 0 && errno == ENOENT) {
        path.resize(base);
        path += kKeymapSubdirectory;
        path += name;
        fd = OpenRegularFile(path.c_str());
    }
    if (fd >= 0 && openedIn != nullptr)
        *openedIn = path.substr(0, path.size() - name.size());
    return fd;
}

} // namespace ravonel
