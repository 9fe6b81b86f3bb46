#include "platform/shared/runtime_dir.h"

#include <cerrno>
#include <cstdlib>
#include <sys/stat.h>
#include <unistd.h>

namespace platform {

std::string ChooseRuntimeDirectory(const char *override, const char *xdgRuntimeDir, uid_t uid)
{
    if (override != nullptr && *override != '\0')
        return override;
    if (xdgRuntimeDir != nullptr && *xdgRuntimeDir != '\0')
        return std::string(xdgRuntimeDir) + "/irremote";
    return "/tmp/irremote-" + std::to_string(uid);
}

bool PrepareRuntimeDirectory(const std::string &path)
{
    if (path.empty())
        return false;
    if (mkdir(path.c_str(), 0700) != 0 && errno != EEXIST)
        return false;
    // lstat, so that a link planted in /tmp by someone else is never followed.
    struct stat st {};
    if (lstat(path.c_str(), &st) != 0 || !S_ISDIR(st.st_mode) || st.st_uid != geteuid())
        return false;
    if ((st.st_mode & 07777) != 0700 && chmod(path.c_str(), 0700) != 0)
        return false;
    return true;
}

std::string RuntimeDirectory()
{
    std::string path = ChooseRuntimeDirectory(std::getenv(kRuntimeDirVariable),
                                              std::getenv("XDG_RUNTIME_DIR"), geteuid());
    return PrepareRuntimeDirectory(path) ? path : std::string();
}

} // namespace platform
