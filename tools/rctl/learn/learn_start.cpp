// SPDX-License-Identifier: MIT
#include "tools/rctl/learn/learn_start.h"

#include "remote/keymaps/keymap_name.h"
#include "remote/keymaps/keymap_places.h"
#include "tools/rctl/names/keymap_names.h"

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>

namespace rctl {

namespace {

bool ReadText(const std::string &path, std::string &text, std::string &error)
{
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        error = "cannot open '" + path + "': " + std::strerror(errno);
        return false;
    }
    std::ostringstream bytes;
    bytes << in.rdbuf();
    if (in.bad()) {
        error = "cannot read '" + path + "': " + std::strerror(errno);
        return false;
    }
    text = bytes.str();
    return true;
}

bool ReadStart(const std::string &where, LearnStart &start, std::string &error)
{
    std::vector<keymap_source::SourceProblem> problems;
    std::optional<keymap_source::KeymapSource> keymap =
        keymap_source::ReadKeymapSource(start.text, problems);
    if (!keymap) {
        const keymap_source::SourceProblem &first = problems.front();
        error = where + (first.line > 0 ? ":" + std::to_string(first.line) : "") + ": " +
                first.message;
        return false;
    }
    start.keymap = std::move(*keymap);
    return true;
}

} // namespace

bool FindLearnStart(const std::string &given, LearnStart &start, std::string &error)
{
    start = {};
    if (!given.empty()) {
        start.sourcePath = given;
        start.name = std::filesystem::path(given).stem().string();
        start.from = given;
        return ReadText(given, start.text, error) && ReadStart(given, start, error);
    }
    // The default keymap is the one the driver loads for a remote without a keymap of its own,
    // which today's receiver is: start from the source of the one an application loads now,
    // the first override directory's (the user's, then the system's), else the package's,
    // whose source is built into rctl.
    start.name = std::filesystem::path(ravonel::kDefaultKeymapName).stem().string();
    for (const std::string &directory : ravonel::KeymapOverrideDirectories()) {
        std::error_code unused;
        const std::string dir = ravonel::WithTrailingSlash(directory);
        if (directory.empty() ||
            !std::filesystem::is_regular_file(dir + ravonel::kDefaultKeymapName, unused))
            continue;
        const std::string installed = dir + start.name + ".toml";
        if (!std::filesystem::exists(installed, unused))
            break; // a keymap without its source: learning starts from the built-in one
        start.from = installed;
        return ReadText(installed, start.text, error) && ReadStart(installed, start, error);
    }
    start.text = kDefaultKeymapSource;
    start.from = "the default keymap built into rctl";
    return ReadStart(start.from, start, error);
}

} // namespace rctl
