// SPDX-License-Identifier: MIT
#include "remote/keymaps/keymap_places.h"

#include "remote/keymaps/module_directory.h"

#include "platform/registry/config_dir.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>

namespace ravonel {

namespace {

// Why a file that exists was not opened, in a person's words: the open answers a FIFO or a
// device with EINVAL and a socket with ENXIO, which say nothing to someone who made one.
std::string WhyNotOpened(int error)
{
    return error == EINVAL || error == EISDIR || error == ENXIO ? "not a regular file"
                                                                : std::strerror(error);
}

} // namespace

std::string WithTrailingSlash(std::string_view directory)
{
    std::string path(directory);
    if (!path.empty() && path.back() != '/')
        path += '/';
    return path;
}

std::string UserKeymapDirectory()
{
    const std::string config = platform::ConfigDirectory();
    return config.empty() ? std::string() : WithTrailingSlash(config) + "keymaps/";
}

std::string SystemKeymapDirectory()
{
    if (const char *dir = std::getenv("IRR_SYSTEM_KEYMAP_DIR"); dir && dir[0] != '\0')
        return WithTrailingSlash(dir);
    return WithTrailingSlash(IRR_SYSCONFDIR) + "irremote/keymaps/";
}

std::vector<std::string> KeymapOverrideDirectories()
{
    return {UserKeymapDirectory(), SystemKeymapDirectory()};
}

OpenedKeymap OpenKeymapFile(const KeymapPlaces &places, const std::vector<std::string> &names)
{
    OpenedKeymap opened;
    for (const std::string &overrideDirectory : places.overrides) {
        if (overrideDirectory.empty())
            continue;
        const std::string directory = WithTrailingSlash(overrideDirectory);
        for (const std::string &name : names) {
            const std::string path = directory + name;
            opened.fd = OpenRegularFile(path.c_str());
            if (opened.fd >= 0) {
                opened.directory = directory;
                opened.name = name;
                return opened;
            }
            // A missing file (or directory) is the usual case; anything else is worth a note.
            if (errno != ENOENT && errno != ENOTDIR)
                opened.passedOver.push_back(path + ": " + WhyNotOpened(errno));
        }
    }
    for (const std::string &name : names) {
        std::string directory;
        opened.fd = OpenInModuleDirectory(places.library, name, &directory);
        if (opened.fd >= 0) {
            opened.directory = directory;
            opened.name = name;
            return opened;
        }
        opened.error = errno;
        if (errno != ENOENT)
            opened.passedOver.push_back(WithTrailingSlash(places.library) + name + ": " +
                                        WhyNotOpened(errno));
    }
    opened.name = names.empty() ? std::string() : names.back();
    opened.directory = WithTrailingSlash(places.library);
    return opened;
}

} // namespace ravonel
