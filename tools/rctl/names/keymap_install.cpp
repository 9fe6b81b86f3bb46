// SPDX-License-Identifier: MIT
#include "tools/rctl/names/keymap_install.h"

#include "platform/core/replace_file.h"
#include "remote/keymap_source/keymap_image.h"
#include "remote/keymaps/keymap_name.h"
#include "remote/keymaps/keymap_places.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <vector>

namespace rctl {

namespace {

// Makes `directory` and its missing parents, each with `mode`; false with errno set.
bool MakeDirectories(const std::string &directory, mode_t mode)
{
    // The search starts at 1 to skip the root slash: "/a/b/c" makes "/a", then "/a/b", and the
    // call after the loop makes "/a/b/c".
    for (size_t slash = directory.find('/', 1); slash != std::string::npos;
         slash = directory.find('/', slash + 1)) {
        const std::string part = directory.substr(0, slash);
        if (mkdir(part.c_str(), mode) != 0 && errno != EEXIST)
            return false;
    }
    if (mkdir(directory.c_str(), mode) != 0 && errno != EEXIST)
        return false;
    // EEXIST is also what mkdir reports when a plain file has the name, so only this check proves
    // that the result is a directory.
    struct stat status {};
    if (stat(directory.c_str(), &status) != 0)
        return false;
    if (!S_ISDIR(status.st_mode)) {
        errno = ENOTDIR;
        return false;
    }
    return true;
}

} // namespace

bool InstallKeymap(const keymap_source::KeymapSource &keymap, std::string_view text, bool system,
                   InstalledKeymap &installed, std::string &error)
{
    // Cleared first, so a caller sees empty paths after any failure.
    installed = {};
    const std::string directory =
        system ? ravonel::SystemKeymapDirectory() : ravonel::UserKeymapDirectory();
    if (system && geteuid() != 0) {
        error = "--system writes " + directory +
                ", which only root may change: run it as root (sudo), or leave out --system to "
                "install it for yourself";
        return false;
    }
    // Tested before a trailing slash is added, since an empty name would no longer look empty
    // afterwards.
    if (directory.empty()) {
        error = "no home directory is known, so there is no keymap directory of yours; set HOME "
                "or XDG_CONFIG_HOME";
        return false;
    }
    // The keymap is encoded and checked in memory before anything on disk is touched, so a source
    // the driver would refuse leaves the installed files and directories as they were. Only the
    // first error is reported.
    const std::vector<uint8_t> image = keymap_source::EncodeKeymap(keymap);
    const keymap_source::ImageReport report = keymap_source::CheckKeymapFile(image);
    if (!report.errors.empty()) {
        error = "the source compiles to a keymap the driver does not load: " + report.errors.front();
        return false;
    }
    const std::string base = ravonel::kDefaultKeymapName;
    // Source and binary share this stem, which is how the source is later found beside the loaded
    // keymap: "ravonel.bin" gives "ravonel", hence "ravonel.toml".
    const std::string stem = base.substr(0, base.rfind('.'));
    const std::string dir = ravonel::WithTrailingSlash(directory);
    // The slash is dropped so that the last component is made by the final mkdir and not by the
    // loop.
    if (!MakeDirectories(dir.substr(0, dir.size() - 1), system ? 0755 : 0700)) {
        error = "cannot create " + dir + ": " + std::strerror(errno);
        return false;
    }
    // Both files are placed through this one descriptor, so they land in the same directory even
    // if its path is renamed in between.
    const int dirFd = open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dirFd < 0) {
        error = "cannot open " + dir + ": " + std::strerror(errno);
        return false;
    }
    const std::string_view binary(reinterpret_cast<const char *>(image.data()), image.size());
    // The `else` keeps the binary from being attempted once the source has failed; `failed` holds
    // the suffix for the message.
    const char *failed = nullptr;
    if (!platform::ReplaceFileAt(dirFd, stem + ".toml", text, 0644))
        failed = ".toml";
    else if (!platform::ReplaceFileAt(dirFd, base, binary, 0644))
        failed = ".bin";
    // Saved before `close`, which may change errno.
    const int cause = errno;
    close(dirFd);
    if (failed != nullptr) {
        error = "cannot write " + dir + stem + failed + ": " + std::strerror(cause);
        return false;
    }
    installed.directory = dir;
    installed.binary = dir + base;
    installed.source = dir + stem + ".toml";
    return true;
}

} // namespace rctl
