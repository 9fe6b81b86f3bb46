// SPDX-License-Identifier: MIT
// TODO(merge): this does what `rctl keymap install` does for a source; once both are in, the
// two share one installer.
#include "tools/rctl/learn/save_install.h"

#include "platform/core/replace_file.h"
#include "platform/registry/config_dir.h"
#include "remote/keymap_source/keymap_image.h"
#include "remote/keymap_source/keymap_source.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <system_error>

namespace rctl {

namespace {

// Replaces the file `path` with `bytes` atomically; false with `error` when it cannot.
bool ReplaceFile(const std::filesystem::path &path, std::string_view bytes, std::string &error)
{
    const std::filesystem::path dir = path.has_parent_path() ? path.parent_path() : ".";
    const int dirFd = open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dirFd < 0) {
        error = "cannot open the directory '" + dir.string() + "': " + std::strerror(errno);
        return false;
    }
    const bool written = platform::ReplaceFileAt(dirFd, path.filename().string(), bytes, 0644);
    const int cause = errno;
    close(dirFd);
    if (!written)
        error = "cannot write '" + path.string() + "': " + std::strerror(cause);
    return written;
}

} // namespace

std::string UserKeymapDirectory()
{
    // The library shares where the user's settings file lies, and that is in the
    // configuration directory.
    const std::string settings = platform::SettingsFilePath(platform::RegRoot::CurrentUser);
    return settings.empty() ? ""
                            : std::filesystem::path(settings).parent_path().string() + "/keymaps";
}

bool SaveAndInstall(const std::string &text, const std::string &name, const std::string &sourcePath,
                    SavedKeymap &saved, std::string &error)
{
    std::vector<keymap_source::SourceProblem> problems;
    const std::optional<keymap_source::KeymapSource> keymap =
        keymap_source::ReadKeymapSource(text, problems);
    if (!keymap) {
        error = "the keymap does not check";
        for (const keymap_source::SourceProblem &p : problems)
            error += "; " + (p.line > 0 ? "line " + std::to_string(p.line) + ": " : "") +
                     p.message;
        return false;
    }
    const std::vector<uint8_t> image = keymap_source::EncodeKeymap(*keymap);
    const std::string_view binary(reinterpret_cast<const char *>(image.data()), image.size());

    saved = {};
    saved.directory = UserKeymapDirectory();
    if (saved.directory.empty()) {
        error = "there is no home directory to keep the keymap in; set XDG_CONFIG_HOME";
        return false;
    }
    std::error_code made;
    std::filesystem::create_directories(saved.directory, made);
    if (made) {
        error = "cannot make the directory '" + saved.directory + "': " + made.message();
        return false;
    }
    saved.installedSource = saved.directory + "/" + name + ".toml";
    saved.installedBinary = saved.directory + "/" + name + ".bin";

    // The given source first: it is what the person edits, and it must not be lost when the
    // installation fails after it.
    std::error_code same;
    const bool sourceIsInstalled =
        !sourcePath.empty() && std::filesystem::equivalent(sourcePath, saved.installedSource, same);
    if (!sourcePath.empty()) {
        if (!ReplaceFile(sourcePath, text, error))
            return false;
        saved.source = sourcePath;
    }
    if (!sourceIsInstalled && !ReplaceFile(saved.installedSource, text, error))
        return false;
    return ReplaceFile(saved.installedBinary, binary, error);
}

std::vector<std::string> DescribeSaved(const SavedKeymap &saved, const std::string &name,
                                       const std::string &rewrittenWhy)
{
    std::vector<std::string> lines;
    if (!saved.source.empty())
        lines.push_back("saved " + saved.source);
    if (!rewrittenWhy.empty())
        lines.push_back("the source was written anew, without its comments: " + rewrittenWhy);
    lines.push_back("installed " + name + ".toml and " + name + ".bin in " + saved.directory);
    lines.push_back("the remote control driver loads it the next time an application opens it; "
                    "'rctl monitor --names " +
                    saved.installedSource + "' shows its names now");
    return lines;
}

} // namespace rctl
