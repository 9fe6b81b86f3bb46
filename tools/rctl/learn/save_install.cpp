// SPDX-License-Identifier: MIT
#include "tools/rctl/learn/save_install.h"

#include "tools/rctl/names/keymap_install.h"

#include "platform/core/replace_file.h"
#include "remote/keymap_source/keymap_source.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>

namespace rctl {

namespace {

// Replaces the file `path` with `bytes` atomically; false with `error` when it cannot.
bool ReplaceFile(const std::filesystem::path &path, std::string_view bytes, std::string &error)
{
    // A bare file name such as "keys.toml" has no parent path, and open() would fail on an empty
    // one, so the current directory is named instead.
    const std::filesystem::path dir = path.has_parent_path() ? path.parent_path() : ".";
    const int dirFd = open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dirFd < 0) {
        error = "cannot open the directory '" + dir.string() + "': " + std::strerror(errno);
        return false;
    }
    // Only the file name is passed, because it is resolved against the directory already open in
    // `dirFd`.
    const bool written = platform::ReplaceFileAt(dirFd, path.filename().string(), bytes, 0644);
    // Copied before close(), which may overwrite errno and so hide the reason the write failed.
    const int cause = errno;
    close(dirFd);
    if (!written)
        error = "cannot write '" + path.string() + "': " + std::strerror(cause);
    return written;
}

} // namespace

bool SaveAndInstall(const std::string &text, const std::string &sourcePath, SavedKeymap &saved,
                    std::string &error)
{
    std::vector<keymap_source::SourceProblem> problems;
    // The keymap is read from the very text to be saved, so the written source and the installed
    // keymap cannot differ.
    const std::optional<keymap_source::KeymapSource> keymap =
        keymap_source::ReadKeymapSource(text, problems);
    if (!keymap) {
        error = "the keymap does not check";
        for (const keymap_source::SourceProblem &p : problems)
            error += "; " + (p.line > 0 ? "line " + std::to_string(p.line) + ": " : "") +
                     p.message;
        return false;
    }
    // Cleared only once the text has checked, so a refused keymap leaves the caller's `saved` as
    // it was.
    saved = {};
    // The given source first: it is what the person edits, and it must not be lost when the
    // installation fails after it.
    if (!sourcePath.empty()) {
        if (!ReplaceFile(sourcePath, text, error))
            return false;
        // Set before installing, so when InstallKeymap fails `saved.source` still tells the caller
        // that the source was written, while the installed paths stay empty.
        saved.source = sourcePath;
    }
    InstalledKeymap installed;
    if (!InstallKeymap(*keymap, text, false, installed, error))
        return false;
    saved.directory = installed.directory;
    saved.installedSource = installed.source;
    saved.installedBinary = installed.binary;
    return true;
}

// Meant for a `saved` filled by a successful SaveAndInstall, as the installed paths are printed
// without a check. The first two lines appear only when they apply.
std::vector<std::string> DescribeSaved(const SavedKeymap &saved, const std::string &rewrittenWhy)
{
    std::vector<std::string> lines;
    if (!saved.source.empty())
        lines.push_back("saved " + saved.source);
    if (!rewrittenWhy.empty())
        lines.push_back("the source was written anew, without its comments: " + rewrittenWhy);
    lines.push_back("installed " + saved.installedBinary + ", its source beside it");
    lines.push_back("the remote control driver loads it the next time an application opens it; "
                    "'rctl monitor --names " +
                    saved.installedSource + "' shows its names now");
    return lines;
}

} // namespace rctl
