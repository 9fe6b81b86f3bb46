// SPDX-License-Identifier: MIT
#include "remote/keymaps/module_directory.h"

#include <cerrno>
#include <dlfcn.h>
#include <fcntl.h>

namespace ravonel {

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

int OpenInModuleDirectory(std::string_view directory, std::string_view name)
{
    std::string path(directory);
    if (!path.empty() && path.back() != '/')
        path += '/';
    const size_t base = path.size();
    path += name;
    int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd >= 0 || errno != ENOENT)
        return fd;
    path.resize(base);
    path += kKeymapSubdirectory;
    path += name;
    return open(path.c_str(), O_RDONLY | O_CLOEXEC);
}

} // namespace ravonel
