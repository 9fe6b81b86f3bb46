// SPDX-License-Identifier: MIT
// A configuration directory of the test's own, so that tests of the settings store run in
// parallel without seeing each other's files.
#pragma once

#include "tests/support/temp_dir.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace irrtest {

/// Creates a fresh directory, points IRR_CONFIG_DIR at it, and removes it at the end. The
/// system's keymap directory is pointed into it too (not made), so that no keymap in /etc
/// reaches a test.
class TempConfigDir {
public:
    TempConfigDir() : dir_("config-"), path_(dir_.path().substr(0, dir_.path().size() - 1))
    {
        setenv("IRR_CONFIG_DIR", path_.c_str(), 1);
        setenv("IRR_SYSTEM_KEYMAP_DIR", systemKeymaps().c_str(), 1);
    }

    /// The directory.
    const std::string &path() const { return path_; }
    /// The user's keymap directory in it (not made here).
    std::string userKeymaps() const { return path_ + "/keymaps/"; }
    /// The directory standing in for the system's keymap directory (not made here).
    std::string systemKeymaps() const { return path_ + "/system-keymaps/"; }
    /// The settings file of HKEY_LOCAL_MACHINE in it.
    std::string machineFile() const { return path_ + "/local_machine.reg"; }
    /// The settings file of HKEY_CURRENT_USER in it.
    std::string userFile() const { return path_ + "/current_user.reg"; }

private:
    TempDir dir_;
    std::string path_;
};

/// The whole content of a file; empty when it cannot be read.
inline std::string ReadWholeFile(const std::string &path)
{
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

/// Replaces a file's content.
inline void WriteWholeFile(const std::string &path, const std::string &content)
{
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << content;
}

/// Names of the entries of a directory, sorted.
inline std::string ListDirectory(const std::string &path)
{
    std::vector<std::string> names;
    for (const auto &entry : std::filesystem::directory_iterator(path))
        names.push_back(entry.path().filename().string());
    std::sort(names.begin(), names.end());
    std::string list;
    for (const auto &name : names)
        list += name + " ";
    return list;
}

} // namespace irrtest
