// SPDX-License-Identifier: MIT
#include "platform/shared/runtime_dir.h"

#include "platform/core/log.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <set>
#include <sys/stat.h>
#include <unistd.h>

namespace platform {

namespace {

std::string WhatToDo(const std::string &fix)
{
    return fix + ", or point " + kRuntimeDirVariable +
           " at a directory of your own with mode 0700 (the default is under $XDG_RUNTIME_DIR)";
}

std::string ModeText(mode_t mode)
{
    char text[8];
    std::snprintf(text, sizeof text, "%04o", static_cast<unsigned>(mode & 07777));
    return text;
}

} // namespace

std::string ChooseRuntimeDirectory(const char *override, const char *xdgRuntimeDir, uid_t uid)
{
    if (override != nullptr && *override != '\0')
        return override;
    if (xdgRuntimeDir != nullptr && *xdgRuntimeDir != '\0')
        return std::string(xdgRuntimeDir) + "/irremote";
    return "/tmp/irremote-" + std::to_string(uid);
}

RuntimeDirStatus PrepareRuntimeDirectory(const std::string &path, bool create, std::string *problem)
{
    problem->clear();
    if (path.empty()) {
        *problem = "no runtime directory is set";
        return RuntimeDirStatus::Refused;
    }
    const std::string where = "the runtime directory " + path;
    bool made = false;
    if (create) {
        if (mkdir(path.c_str(), 0700) == 0) {
            made = true;
        } else if (errno != EEXIST) {
            *problem = where + " cannot be made: " + std::strerror(errno) + "; " +
                       WhatToDo("make its parent directory");
            return RuntimeDirStatus::Refused;
        }
    }
    // lstat, so that a link planted in /tmp by someone else is never followed.
    struct stat st {};
    if (lstat(path.c_str(), &st) != 0) {
        if (errno == ENOENT && !create)
            return RuntimeDirStatus::Missing;
        *problem = where + " cannot be examined: " + std::strerror(errno);
        return RuntimeDirStatus::Refused;
    }
    if (!S_ISDIR(st.st_mode)) {
        *problem = where + " is not a directory" +
                   (S_ISLNK(st.st_mode) ? std::string(" but a symbolic link") : std::string()) +
                   "; " + WhatToDo("remove it");
        return RuntimeDirStatus::Refused;
    }
    if (st.st_uid != geteuid()) {
        *problem = where + " belongs to user " + std::to_string(st.st_uid) + ", not to you (user " +
                   std::to_string(geteuid()) + "); " +
                   WhatToDo("have it removed (by its owner or root)");
        return RuntimeDirStatus::Refused;
    }
    // Only a directory made here just now may have its mode set (the umask may have narrowed
    // it); one that was there already is left exactly as it is.
    if (made && (st.st_mode & 0777) != 0700 && chmod(path.c_str(), 0700) == 0)
        st.st_mode = (st.st_mode & ~07777) | 0700;
    if ((st.st_mode & 0777) != 0700) {
        *problem = where + " has mode " + ModeText(st.st_mode) +
                   ", so others could reach the message queues in it; " +
                   WhatToDo("run 'chmod 700 " + path + "' if it is yours alone");
        return RuntimeDirStatus::Refused;
    }
    return RuntimeDirStatus::Usable;
}

std::string RuntimeDirectoryPath()
{
    return ChooseRuntimeDirectory(std::getenv(kRuntimeDirVariable), std::getenv("XDG_RUNTIME_DIR"),
                                  geteuid());
}

std::string RuntimeDirectory()
{
    std::string path = RuntimeDirectoryPath();
    std::string problem;
    if (PrepareRuntimeDirectory(path, true, &problem) == RuntimeDirStatus::Usable)
        return path;
    // Said once per problem: every attach and every queue asks again. The library never
    // writes to standard error itself; an application shows it through its log handler (rctl
    // does), or IRR_LOG asks for it.
    static std::mutex toldMutex;
    static std::set<std::string> told;
    std::lock_guard lock(toldMutex);
    if (told.insert(problem).second)
        Log(LogCategory::Messaging, LogLevel::Error, "%s", problem.c_str());
    return {};
}

} // namespace platform
