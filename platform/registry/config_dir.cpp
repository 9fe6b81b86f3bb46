// SPDX-License-Identifier: MIT
#include "platform/registry/config_dir.h"

#include <pwd.h>
#include <unistd.h>

#include <cstdlib>
#include <vector>

namespace platform {

namespace {

// Works out where the settings files live from the environment and the user database.
// SettingsFilePath builds on ConfigDirectory, which turns to HomeDirectory only when neither
// override applies. An empty string means that no directory was found and is passed up unchanged,
// so a caller must test for it before using the path.
std::string HomeDirectory()
{
    if (const char *home = std::getenv("HOME"); home && home[0] == '/')
        return home;
    // sysconf gives -1 when it has no limit to report, hence the fallback size. The strings of
    // entry point into buffer, which must outlive their use.
    long size = sysconf(_SC_GETPW_R_SIZE_MAX);
    std::vector<char> buffer(size > 0 ? static_cast<size_t>(size) : 16384);
    passwd entry{};
    passwd *result = nullptr;
    if (getpwuid_r(getuid(), &entry, buffer.data(), buffer.size(), &result) == 0 && result &&
        result->pw_dir && result->pw_dir[0] == '/')
        return result->pw_dir;
    return {};
}

} // namespace

std::string ConfigDirectory()
{
    if (const char *dir = std::getenv("IRR_CONFIG_DIR"); dir && dir[0] != '\0')
        return dir;
    // The base directory rules ignore a relative XDG_CONFIG_HOME.
    if (const char *xdg = std::getenv("XDG_CONFIG_HOME"); xdg && xdg[0] == '/')
        return std::string(xdg) + "/irremote";
    const std::string home = HomeDirectory();
    return home.empty() ? std::string() : home + "/.config/irremote";
}

std::string SettingsFilePath(RegRoot root)
{
    const std::string dir = ConfigDirectory();
    if (dir.empty())
        return {};
    return dir + (root == RegRoot::CurrentUser ? "/current_user.reg" : "/local_machine.reg");
}

} // namespace platform
